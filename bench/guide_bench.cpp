// SPDX-License-Identifier: GPL-3.0-or-later
// Programme guide benchmark: writes a generated XMLTV guide (2,000 channels
// x 7 days of 30-minute programmes, about 250 MB), then measures reading it
// (wall time, peak RSS of the process) and now/next for a visible page of
// rows (tvg-id lookup and now/next for 40 channels).
//   vestrel-guide-bench [FILE] [--gzip]   FILE: where the guide is written (kept)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/guides/guide_match.h"
#include "app/guides/xmltv_reader.h"
#include "app/guides/xmltv_time.h"

namespace {

// Writes a synthetic XMLTV guide to disk, reads it back through the application's own reader and
// then times lookups in it. The file must be complete before the timed read, and the loaded guide
// must be in the GuideSet before either lookup loop starts. Both loops ask about the same 40 ids
// at the same 201 instants: the first matches bare ids, the second goes through channel records
// that carry time shifts. These constants set the size: 2000 channels with 336 half-hour slots
// each make 672,000 programmes.
constexpr int kChannels = 2000;
constexpr int kDays = 7;
constexpr int kSlotMinutes = 30;
constexpr std::int64_t kStart = 1711843200;  // 2024-03-31T00:00:00Z

// Shifts the UTC seconds by the offset it prints, then does the calendar arithmetic by hand, so
// neither the locale nor the machine's time zone matters. kStart comes out as "20240331010000
// +0100".
std::string xmltv_time(std::int64_t t) {
    // Written in Berlin's winter offset, as many guides are.
    t += 3600;
    // Division truncates towards zero, so this is the right day only for times from 1970 on, which
    // holds for each slot of the guide. kStart plus the hour gives day 19813.
    const std::int64_t days = t / 86400;
    std::int64_t rem = t % 86400;
    // civil_from_days
    std::int64_t z = days + 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. Day 19813
    // becomes 739281, which is era 5 with 8796 days left over.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The added and subtracted terms take the leap days out before dividing by 365: (8796 - 6) /
    // 365 gives year 24 of the era, and the next line leaves day 30 of that year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the very end of the year. Day 30 gives
    // month 0, so March, and the day below becomes 31.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the year that began the March before, hence the extra
    // one.
    const long long y = (long long)(yoe) + era * 400 + (m <= 2);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld%02u%02u%02lld%02lld%02lld +0100", y, m, d, (long long)(rem / 3600),
                  (long long)(rem % 3600 / 60), (long long)(rem % 60));
    return buf;
}

void write_guide(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n", f);
    for (int c = 0; c < kChannels; ++c)
        std::fprintf(f,
                     "  <channel id=\"ch%04d.example\">\n    <display-name lang=\"en\">Channel %d</display-name>\n"
                     "    <display-name>CH %d HD</display-name>\n  </channel>\n",
                     c, c, c);
    // Multiplied out before the division: 7 * 24 * 60 / 30 = 336 slots.
    const int n_slots = kDays * 24 * 60 / kSlotMinutes;
    // Each channel's programmes follow one another in time order, and a stop equals the next
    // start, so the seven days have no gaps.
    for (int c = 0; c < kChannels; ++c)
        for (int s = 0; s < n_slots; ++s) {
            const std::int64_t a = kStart + std::int64_t(s) * kSlotMinutes * 60;
            std::fprintf(f,
                         "  <programme start=\"%s\" stop=\"%s\" channel=\"ch%04d.example\">\n"
                         "    <title lang=\"en\">Programme %d of channel %d</title>\n"
                         "    <sub-title lang=\"en\">Episode %d</sub-title>\n"
                         "    <desc lang=\"en\">A description of programme %d: what happens, who is in it, and "
                         "why it is worth watching tonight; repeated on the weekend.</desc>\n"
                         "    <category lang=\"en\">Entertainment</category>\n  </programme>\n",
                         xmltv_time(a).c_str(), xmltv_time(a + kSlotMinutes * 60).c_str(), c, s, c, s % 40, s);
        }
    std::fputs("</tv>\n", f);
    std::fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Used when no path is given; either way an existing file at the path is overwritten.
    std::string path = QDir::temp().filePath("vestrel-guide-bench.xml").toStdString();
    if (argc > 1) path = argv[1];
    auto t0 = std::chrono::steady_clock::now();
    write_guide(path);
    std::printf("generated %s in %.2f s\n", path.c_str(), seconds_since(t0));

    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    t0 = std::chrono::steady_clock::now();
    vestrel::LoadedGuide loaded;
    loaded.location = QString::fromStdString(path);
    loaded.guide = std::make_shared<const vestrel::Guide>(vestrel::read_guide_file(path));
    const double load_s = seconds_since(t0);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    // Refers into the guide that loaded holds by shared_ptr, so loaded has to stay as it is while
    // g is in use.
    const vestrel::Guide& g = *loaded.guide;
    // Linux gives ru_maxrss in KiB, hence the division to MiB. It is the highest value since the
    // process began, so writing the guide counts towards it too.
    std::printf("read %.1f MB: %zu channels, %zu programmes in %.2f s (%.0f MB/s); peak RSS %.0f MiB\n",
                double(g.xml_bytes()) / 1e6, g.channels().size(), g.programmes().size(), load_s,
                double(g.xml_bytes()) / 1e6 / load_s, double(after.ru_maxrss) / 1024.0);

    vestrel::GuideSet set;
    set.add(loaded);
    // A page of 40 rows, tvg-ids in another letter case for half of them.
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        char id[32];
        // The largest product is 39 * 37 = 1443, below kChannels, so the 40 rows are distinct
        // channels spread over the guide. Row 1 asks for "CH0037.EXAMPLE".
        std::snprintf(id, sizeof id, i % 2 ? "CH%04d.EXAMPLE" : "ch%04d.example", (i * 37) % kChannels);
        ids.push_back(id);
    }
    std::vector<double> runs;
    std::size_t found = 0;
    // An odd number of runs leaves one middle element, runs[100], once sorted.
    for (int r = 0; r < 201; ++r) {
        // Starts on the fourth day and moves by 613 seconds a run, so that the instants fall at
        // different points of a slot. The last is about 34 hours later, still well inside the
        // seven days.
        const std::int64_t at = kStart + 86400 * 3 + r * 613;
        t0 = std::chrono::steady_clock::now();
        for (const std::string& id : ids) {
            const vestrel::NowNext nn = vestrel::GuideSet::now_next(set.match(id), at);
            // Counting the hits uses each result and shows whether the lookups worked: 201 runs of
            // 40 rows can reach 8040.
            found += nn.now != nullptr;
        }
        runs.push_back(seconds_since(t0));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("now/next for a page of 40 rows: median %.1f us, slowest %.1f us (%zu found)\n", runs[100] * 1e6,
                runs.back() * 1e6, found);

    // The same page as the editor's rows ask it: channel records, a third of
    // them with a tvg-shift of their own, the header's shift for the rest.
    std::vector<vestrel::MapRef> records;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        vestrel::MapRef rec = vestrel::Map::make();
        rec->set("name", vestrel::Value("Channel " + std::to_string(i)));
        rec->set("tvg-id", vestrel::Value(ids[i]));
        rec->set("tvg-shift", vestrel::Value(i % 3 == 0 ? "+1.5" : ""));
        records.push_back(rec);
    }
    // The median index counts on exactly 201 entries, so the first loop's times have to go.
    runs.clear();
    found = 0;
    for (int r = 0; r < 201; ++r) {
        const std::int64_t at = kStart + 86400 * 3 + r * 613;
        t0 = std::chrono::steady_clock::now();
        for (const vestrel::MapRef& rec : records)
            found += vestrel::channel_now(set, *rec, -3600, at).now_next.now != nullptr;
        runs.push_back(seconds_since(t0));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("rows' now/next with time shifts, a page of 40: median %.1f us, slowest %.1f us (%zu found)\n",
                runs[100] * 1e6, runs.back() * 1e6, found);
    return 0;
}
