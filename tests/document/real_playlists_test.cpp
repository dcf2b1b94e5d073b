// SPDX-License-Identifier: GPL-3.0-or-later
// Reads every real-world playlist of the shared fixtures and checks what came
// out: counts per file, and records checked by hand against the files.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/file_input.h"
#include "app/document/json_reader.h"
#include "app/document/json_writer.h"
#include "tests/document/test_support.h"

using namespace vestrel;

namespace {

// Gives the folder named by VESTREL_REAL_FIXTURES, or an empty string when the variable is unset.
// Callers test for emptiness before asking QDir, because a QDir built from an empty path means the
// working directory, which does exist.
QString real_dir() {
    const char* d = std::getenv("VESTREL_REAL_FIXTURES");
    return d ? QString::fromUtf8(d) : QString();
}

// Member order matters, as the rows of kExpected fill it by position. For kodinerds/kodi.m3u,
// {677, 46, 3, 39} means 46 groups in all, 39 of them directly under the root, so 7 lie deeper,
// down to level 3.
struct Counts {
    std::size_t channels, groups, depth, top_groups;
};

// Walks one level and calls itself for each group, adding to the same c throughout, so the caller
// must pass it zeroed. The root is depth 0, so a file with channels only at the root keeps depth
// 0. top_groups is left alone here; the test fills it from the root's entries.
void count(const Map& level, std::size_t depth, Counts& c) {
    c.depth = std::max(c.depth, depth);
    for (const Entry& e : level) {
        // Header entries are recognised at the root only, and have to be passed over before the
        // group branch below, which would count them as groups.
        if (is_m3u_header_entry(depth == 0, e)) continue;
        if (e.key() == "_channels") {
            c.channels += e.value.list()->size();
            continue;
        }
        ++c.groups;
        // The map is dereferenced unchecked: whatever is neither a header entry nor "_channels"
        // has to be a group.
        count(*e.value.map(), depth + 1, c);
    }
}

// channels, groups at every depth, deepest level, top-level groups
const std::map<std::string, Counts> kExpected = {
    {"free-tv/playlist.m3u8", {2059, 98, 2, 97}},
    {"iptv-org/ad.m3u", {1, 0, 0, 0}},
    {"iptv-org/ba_morescreens.m3u", {1, 0, 0, 0}},
    {"iptv-org/br_samsung.m3u", {3, 0, 0, 0}},
    {"iptv-org/ci.m3u", {20, 0, 0, 0}},
    {"iptv-org/de_pluto.m3u", {181, 0, 0, 0}},
    {"iptv-org/es_pluto.m3u", {137, 0, 0, 0}},
    {"iptv-org/fr_persiana.m3u", {23, 0, 0, 0}},
    {"iptv-org/gt_streamhispanatv.m3u", {19, 0, 0, 0}},
    {"iptv-org/in_pishow.m3u", {97, 0, 0, 0}},
    {"iptv-org/kh.m3u", {37, 0, 0, 0}},
    {"iptv-org/lu_samsung.m3u", {3, 0, 0, 0}},
    {"iptv-org/mt.m3u", {6, 0, 0, 0}},
    {"iptv-org/nl.m3u", {204, 0, 0, 0}},
    {"iptv-org/pk.m3u", {106, 0, 0, 0}},
    {"iptv-org/ru_mylifeisgood.m3u", {0, 0, 0, 0}},
    {"iptv-org/si_xploretv.m3u", {5, 0, 0, 0}},
    {"iptv-org/th_v2hcdn.m3u", {8, 0, 0, 0}},
    {"iptv-org/uk_pluto.m3u", {185, 0, 0, 0}},
    {"iptv-org/us_glewedtv.m3u", {12, 0, 0, 0}},
    {"iptv-org/us_vizio.m3u", {13, 0, 0, 0}},
    {"iptv-org-2023/cn.m3u", {803, 0, 0, 0}},
    {"iptv-org-2023/us_local.m3u", {415, 0, 0, 0}},
    {"iptv-org-2023/us_pluto.m3u", {649, 0, 0, 0}},
    {"kodinerds/dash.m3u", {42, 7, 2, 6}},
    {"kodinerds/kodi.m3u", {677, 46, 3, 39}},
    {"kodinerds/pipe.m3u", {677, 40, 1, 40}},
    {"kodinerds/rtmp.m3u", {25, 2, 1, 2}},
    {"tundrak/ipradioita.m3u", {79, 0, 0, 0}},
    {"tundrak/iptvita.m3u", {71, 0, 0, 0}},
    {"tundrak/iptvitaplus.m3u", {71, 6, 1, 6}},
    {"yuechan/Global.m3u", {80, 1, 1, 1}},
    {"yuechan/IPTV.m3u", {90, 3, 1, 3}},
    {"yuechan/Radio.m3u", {100, 3, 1, 3}},
};

// The comparison runs both ways: a file on disk without a row in kExpected stops the test, and a
// row without a file shows up in the final count of files seen.
TEST(RealPlaylists, EveryFileReadsWithTheExpectedCounts) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    std::size_t seen = 0;
    QDirIterator it(base, {"*.m3u", "*.m3u8"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The path relative to the fixture folder, with forward slashes, is the key form used in
        // kExpected.
        const std::string rel = QDir(base).relativeFilePath(file).toStdString();
        auto exp = kExpected.find(rel);
        // Has to be an ASSERT, since exp is dereferenced further down and must not be the end
        // iterator.
        ASSERT_NE(exp, kExpected.end()) << "no expectation for " << rel;
        MapRef root = load_file(file.toStdString(), false);
        Counts c{0, 0, 0, 0};
        count(*root, 0, c);
        // Adds one for each root entry that is neither the channel list nor a header entry, the
        // same two exclusions that count() makes at depth 0.
        for (const Entry& e : *root) c.top_groups += e.key() == "_channels" || is_m3u_header_entry(true, e) ? 0 : 1;
        EXPECT_EQ(c.channels, exp->second.channels) << rel;
        EXPECT_EQ(c.groups, exp->second.groups) << rel;
        EXPECT_EQ(c.depth, exp->second.depth) << rel;
        EXPECT_EQ(c.top_groups, exp->second.top_groups) << rel;
        ++seen;
    }
    // Every file seen had its own row, so equal numbers mean that no row went unread.
    EXPECT_EQ(seen, kExpected.size());
}

// One expected record: where it sits, what it is called, and the fields to compare. Fields not
// listed are not checked, so a case can name just those that matter.
struct HandChecked {
    const char* file;
    // Group names from the root downwards; an empty path means the channel sits in the root's own
    // "_channels".
    std::vector<std::string> group_path;
    const char* name;
    std::map<std::string, std::string> fields;
};

TEST(RealPlaylists, RecordsCheckedByHand) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    const std::vector<HandChecked> cases = {
        {"yuechan/IPTV.m3u",
         {"央视"},
         "CCTV-1 综合",
         {{"url", "rtp://239.3.1.129:8008"},
          {"tvg-id", "1"},
          {"tvg-name", "CCTV-1高清"},
          {"group-title", "央视"},
          {"catchup", "default"},
          {"catchup-source",
           "rtsp://61.135.88.136/TVOD/88888892/224/3221225880/"
           "10000100000000060000000000025506_0.smil?playseek=${(b)yyyyMMddHHmmss}-${(e)yyyyMMddHHmmss}"}}},
        {"free-tv/playlist.m3u8",
         {"Albania"},
         "Kanali 7 Ⓢ",
         {{"url", "https://fe.tring.al/delta/105/out/u/1200_1.m3u8"},
          {"tvg-id", "Kanali7.al"},
          {"tvg-logo", "https://i.imgur.com/rL2v9pM.png"},
          {"tvg-name", "Kanali 7"}}},
        // CR LF file; an #EXTVLCOPT line stands between channel line and address.
        {"iptv-org/kh.m3u",
         {},
         "MSJ TV (1080p)",
         {{"url", "https://live-ali7.tv360.metfone.com.kh/live/myStream/playlist.m3u8"},
          {"tvg-id", "MSJTV.kh@SD"},
          {"group-title", ""}}},
        {"iptv-org/nl.m3u",
         {},
         "Disney Channel",
         {{"url", "http://86.87.15.10:8004/play/a02g/index.m3u8"}, {"tvg-id", "DisneyChannel.nl@SD"}}},
        {"kodinerds/kodi.m3u",
         {"Vollprogramm"},
         "Das Erste HD",
         {{"url", "https://daserste-live.ard-mcdn.de/daserste/live/hls/de/master.m3u8"},
          {"tvg-id", "DasErste.de"},
          {"tvg-logo", "https://raw.githubusercontent.com/jnk22/kodinerds-iptv/master/logos/tv/daserstehd.png"}}},
    };
    for (const HandChecked& c : cases) {
        // level and found below are plain pointers into this tree, so root has to stay alive until
        // the fields have been compared.
        MapRef root = load_file(QDir(base).filePath(QString::fromUtf8(c.file)).toStdString(), false);
        const Map* level = root.get();
        for (const std::string& g : c.group_path) {
            // Stops the test before the next line would follow a null pointer; the message names
            // the group that could not be found.
            ASSERT_NE(level->find(g), nullptr) << c.file << ": no group " << g;
            level = level->find(g)->map();
        }
        const Map* found = nullptr;
        // The first channel of that name wins, so where a group holds several of the same name,
        // the expected fields must be those of the earliest.
        for (const Value& ch : *level->get("_channels").list())
            if (ch.map()->get("name").str() == c.name) {
                found = ch.map();
                break;
            }
        ASSERT_NE(found, nullptr) << c.file << ": no channel " << c.name;
        for (const auto& [k, v] : c.fields) EXPECT_EQ(found->get(k).str(), v) << c.file << " " << c.name << " " << k;
    }
}

// One channel as a file holds it, scanned here without the reader: what a
// lossless save must give back.
struct FileChannel {
    // The duration stays text as written, so a save that turned "-1" into "-1.0" would count as a
    // difference.
    std::string duration, name, url;
    std::vector<std::pair<std::string, std::string>> attributes;  // in line order, before the name
    std::vector<std::string> options;
    // Orders by every field, address first. Channels that share address and name but differ in
    // attributes or options therefore still sort the same way in source and save, and the
    // comparison by index pairs the right ones.
    bool operator<(const FileChannel& o) const {
        return std::tie(url, name, duration, attributes, options) <
               std::tie(o.url, o.name, o.duration, o.attributes, o.options);
    }
    bool operator==(const FileChannel& o) const = default;
};

struct FileContent {
    std::string header;                 // the first header line
    std::vector<FileChannel> channels;  // sorted: a save regroups them
};

// Returns a view into the caller's text, which must outlive it. Blank input gives an empty view;
// for " ab " the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
std::string_view trimmed(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Takes an unsigned char because std::isalnum is undefined for negative values. Bytes from 0x80 up
// count as key characters, so a key with UTF-8 letters is not cut in the middle.
bool key_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c >= 0x80; }

// Expects a line starting with "#EXTINF:", whose 8 characters are skipped unchecked. From
// #EXTINF:-1 tvg-id="a",News it takes the duration "-1", finds =" at 17 and walks back to 11 for
// the key, takes "a" as the value, and reads "News" after the comma at 21.
FileChannel scan_channel_line(std::string_view ln) {
    FileChannel ch;
    std::size_t d = 8;
    while (d < ln.size() &&
           (std::isdigit(static_cast<unsigned char>(ln[d])) || ln[d] == '-' || ln[d] == '+' || ln[d] == '.'))
        ++d;
    ch.duration = std::string(ln.substr(8, d - 8));
    // The last comma separates the name, so commas inside earlier attribute values do no harm,
    // while a name written "News, HD" comes out as "HD". Source and save go through the same rule,
    // so they stay comparable.
    const std::size_t comma = ln.rfind(',');
    std::string tvg_id;
    // p is where the next search starts; resume is the end of the last value read, which keeps the
    // walk back for a key from running into that value.
    std::size_t p = 8, resume = 8;
    while ((p = ln.find("=\"", p)) != std::string_view::npos) {
        std::size_t ks = p;
        while (ks > resume && key_char(static_cast<unsigned char>(ln[ks - 1]))) --ks;
        // No key stands before this =", so step one character on; without the step the search
        // would find the same place for ever.
        if (ks == p) {
            ++p;
            continue;
        }
        std::size_t ve = ln.find('"', p + 2);
        // A value without its closing quote ends the scan; attributes found before it are kept.
        if (ve == std::string_view::npos) break;
        std::string key(ln.substr(ks, p - ks)), value(ln.substr(p + 2, ve - p - 2));
        // Needed only for a line without a comma, where it stands in for the name; if the key
        // repeats, the last value counts.
        if (key == "tvg-id") tvg_id = value;
        // Text after the last comma belongs to the name, so something shaped like an attribute
        // there is not listed as one.
        if (comma == std::string_view::npos || ve < comma) ch.attributes.emplace_back(key, value);
        resume = p = ve + 1;
    }
    ch.name = comma != std::string_view::npos ? std::string(trimmed(ln.substr(comma + 1)))
              : !tvg_id.empty()               ? tvg_id
                                              : "Unknown";
    return ch;
}

// Reads line by line with one channel pending at most: a channel line opens it, lines starting
// with # join its options, and the next other non-blank line is its address and completes it. A
// channel whose address never comes is left out.
FileContent scan_file(const QString& path) {
    QFile f(path);
    // An EXPECT, because ASSERT needs a function returning void. After a failed open the scan goes
    // on with empty text and returns no channels.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::string text = f.readAll().toStdString();
    // A byte order mark would otherwise stand before "#EXTM3U" and hide the header line.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    for (char& c : text)
        if (c == '\r') c = '\n';  // blank lines are skipped anyway
    FileContent fc;
    bool header_seen = false;
    std::optional<FileChannel> pending;
    std::size_t pos = 0;
    // The bound includes text.size() so that a last line without a line end is read too; after it,
    // pos is size + 1 and the loop ends.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view ln = trimmed(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (ln.rfind("#EXTINF:", 0) == 0) {
            // A second channel line before any address replaces the pending channel, together with
            // the options gathered for it.
            pending = scan_channel_line(ln);
        } else if (!pending) {
            // Looked for only while no channel is pending; once a header has been taken, later
            // ones are ignored.
            if (!header_seen && ln.rfind("#EXTM3U", 0) == 0) {
                header_seen = true;
                fc.header = std::string(trimmed(ln.substr(7)));
            }
        } else if (!ln.empty() && ln[0] == '#') {
            pending->options.emplace_back(ln);
        } else if (!ln.empty()) {
            pending->url = std::string(ln);
            fc.channels.push_back(std::move(*pending));
            // Moving out of the optional leaves it engaged, so without the reset the lines after
            // the address would still be taken as belonging to this channel.
            pending.reset();
        }
    }
    std::sort(fc.channels.begin(), fc.channels.end());
    return fc;
}

// Opened without the Text flag, so line ends are compared byte for byte. The "<missing>" text
// keeps a file that cannot be opened from looking like an empty one.
std::string file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Every real playlist read and saved losslessly keeps, channel by channel, its
// attributes in order, duration, name, address and option lines, and the
// header's attributes; saving what was read from that save gives the same bytes.
TEST(RealPlaylists, LosslessSavesLoseNothing) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    QTemporaryDir tmp;
    const FileOptions lossless{true};
    std::size_t files = 0, channels = 0, options = 0;
    QDirIterator it(base, {"*.m3u", "*.m3u8"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const std::string rel = QDir(base).relativeFilePath(file).toStdString();
        // The same two names serve every playlist in turn, each save replacing that of the file
        // before.
        const QString first = tmp.filePath("first.m3u"), second = tmp.filePath("second.m3u");
        save_m3u_with(Value(load_file(file.toStdString(), false, lossless)), first.toStdString(), lossless);
        // Both sides go through the scan here, not the reader under test, so a value that the
        // reader itself drops is noticed too.
        const FileContent source = scan_file(file), saved = scan_file(first);
        EXPECT_EQ(saved.header, source.header) << rel;
        // Has to be an ASSERT: the loop below indexes saved.channels by the length of
        // source.channels.
        ASSERT_EQ(saved.channels.size(), source.channels.size()) << rel;
        for (std::size_t i = 0; i < source.channels.size(); ++i) {
            const FileChannel &a = source.channels[i], &b = saved.channels[i];
            // Attributes and options get their own checks for a readable message; the whole-record
            // comparison after them also covers duration, name and address.
            EXPECT_EQ(b.attributes, a.attributes) << rel << ": " << a.name;
            EXPECT_EQ(b.options, a.options) << rel << ": " << a.name;
            EXPECT_TRUE(b == a) << rel << ": " << a.name << " <" << a.url << ">";
            options += a.options.size();
        }
        save_m3u_with(Value(load_file(first.toStdString(), false, lossless)), second.toStdString(), lossless);
        EXPECT_EQ(file_bytes(second), file_bytes(first)) << rel;
        channels += source.channels.size();
        ++files;
    }
    EXPECT_EQ(files, kExpected.size());
    std::size_t expected_channels = 0;
    for (const auto& [name, c] : kExpected) expected_channels += c.channels;
    EXPECT_EQ(channels, expected_channels);  // the scan here counts as the reader does
    EXPECT_GT(options, 0u);                  // the files do hold option lines, so the check above bites
}

// The file's lines, stripped, blank ones left out (they hold nothing), as a
// multiset: a save regroups channels, so order does not count.
std::map<std::string, std::size_t> line_counts(const std::string& bytes) {
    std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    std::map<std::string, std::size_t> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Either character ends a line, so CR LF gives one extra blank line, which is left out
        // below, and files with different line ends can be compared.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view ln = trimmed(std::string_view(text).substr(pos, end - pos));
        if (!ln.empty()) ++lines[std::string(ln)];
        pos = end + 1;
    }
    return lines;
}

// Renames channels 1, 4, 7 and so on, counted across the whole tree and not afresh in each group.
// k is raised after the test, so the new names are "Renamed 1", "Renamed 4", "Renamed 7". Groups
// wait on a list instead of a recursion; the pointers held there stay good because only channel
// records are altered.
void rename_every_third(Value& level) {
    std::size_t k = 0;
    std::vector<Value*> todo{&level};
    while (!todo.empty()) {
        Map* m = todo.back()->map();
        todo.pop_back();
        if (!m) continue;
        for (std::size_t i = 0; i < m->size(); ++i) {
            Entry& e = m->at(i);
            if (List* l = e.value.list(); l && e.key() == "_channels") {
                for (std::size_t j = 0; j < l->size(); ++j)
                    if (Map* r = (*l)[j].map(); r && k++ % 3 == 0)
                        r->set("name", Value("Renamed " + std::to_string(k)));
            } else if (e.value.is_map()) {
                todo.push_back(&e.value);
            }
        }
    }
}

// Takes the names from kExpected, not from the disk, so the same tests exist with or without the
// fixtures and each one skips itself when its file is absent.
std::vector<std::string> real_files() {
    std::vector<std::string> files;
    for (const auto& [rel, c] : kExpected) files.push_back(rel);
    return files;
}

// The parameter is a path relative to the fixture folder, so each playlist is a test of its own
// that passes, fails or skips separately.
class RealPlaylistLines : public ::testing::TestWithParam<std::string> {};

// Saved in the default form, no line of the file is lost (the header line
// is added where a file lacks it), and saving what that save reads back gives
// the same bytes.
TEST_P(RealPlaylistLines, DefaultSaveLosesNoLine) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    const QString file = QDir(base).filePath(QString::fromStdString(GetParam()));
    if (!QFile::exists(file)) GTEST_SKIP() << GetParam() << " not found";
    QTemporaryDir tmp;
    const QString first = tmp.filePath("first.m3u"), second = tmp.filePath("second.m3u");
    save_m3u_with(Value(load_file(file.toStdString(), false)), first.toStdString(), FileOptions{});
    const std::map<std::string, std::size_t> source = line_counts(file_bytes(file)),
                                             saved = line_counts(file_bytes(first));
    std::size_t lost = 0;
    // Only losses count: a line found 3 times in the source and once in the save adds 2, while
    // lines that only the save has are ignored, which leaves room for an added header.
    for (const auto& [line, n] : source) {
        auto it = saved.find(line);
        const std::size_t kept = it == saved.end() ? 0 : it->second;
        if (kept < n) {
            lost += n - kept;
            // Records the failure without leaving the loop, so one run lists all the lost lines.
            ADD_FAILURE() << GetParam() << ": lost " << (n - kept) << " x " << line;
        }
    }
    EXPECT_EQ(lost, 0u);
    save_m3u_with(Value(load_file(first.toStdString(), false)), second.toStdString(), FileOptions{});
    EXPECT_EQ(file_bytes(second), file_bytes(first));
}

// Written in pieces on threads, plain and lossless, as read and with every
// third channel renamed, the channel lines are those of one thread.
TEST_P(RealPlaylistLines, WrittenInPiecesAsOnOneThread) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    const QString file = QDir(base).filePath(QString::fromStdString(GetParam()));
    if (!QFile::exists(file)) GTEST_SKIP() << GetParam() << " not found";
    for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
        Value tree(load_file(file.toStdString(), false, options));
        const std::string form = GetParam() + (options.lossless ? ", lossless" : ", plain");
        test::expect_m3u_same_in_pieces(form, tree, options);
        // Changes the tree in place, so the comparison of the tree as read has to come first.
        rename_every_third(tree);
        test::expect_m3u_same_in_pieces(form + ", renamed", tree, options);
    }
}

// Read in pieces on threads, plain and keeping every line, each gives the
// tree of one reading from the start.
TEST_P(RealPlaylistLines, M3uReadInPiecesAsWhole) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    const std::string file = QDir(base).filePath(QString::fromStdString(GetParam())).toStdString();
    if (!QFile::exists(QString::fromStdString(file))) GTEST_SKIP() << GetParam() << " not found";
    for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
        const Value whole(load_file(file, false, options));
        for (std::size_t piece : {std::size_t(300), std::size_t(8192)}) {
            SCOPED_TRACE(std::string(options.lossless ? "lossless" : "plain") + ", pieces of " + std::to_string(piece));
            // Opened anew for each piece size, since reading moves on through the input.
            file_input::InputFile in(file);
            file_input::ReadBuffer buf;
            // Fetches the start of the file so that a byte order mark can be seen. The same buffer
            // goes on to the parser, which needs those bytes as the beginning of the text.
            in.read_some(buf, 3);
            const std::size_t skip = buf.view().substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
            const Value got(
                file_input::parse_m3u_in_pieces(in, buf, skip, file_input::M3uPieces{3, piece}, 0, options.lossless));
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing two
            // whole playlists.
            EXPECT_TRUE(got == whole);
            EXPECT_TRUE(to_json_text(got) == to_json_text(whole));
        }
    }
}

// Their JSON, plain and lossless, read in pieces of several sizes on threads
// gives the tree and the bytes of the whole reading.
TEST_P(RealPlaylistLines, JsonReadInPiecesAsWhole) {
    const QString base = real_dir();
    if (base.isEmpty() || !QDir(base).exists()) GTEST_SKIP() << "real playlists not found";
    const QString file = QDir(base).filePath(QString::fromStdString(GetParam()));
    if (!QFile::exists(file)) GTEST_SKIP() << GetParam() << " not found";
    for (const FileOptions& options : {test::kPlain, FileOptions{}}) {
        SCOPED_TRACE(options.lossless ? "lossless" : "plain");
        const std::string text = to_json_text(Value(load_file(file.toStdString(), false, options)));
        const Value whole = parse_json_text(text);
        // simdjson may read up to SIMDJSON_PADDING bytes past the end of a document, so that room
        // must exist. The length passed below is still text.size(), which keeps the zeros out of
        // the JSON.
        const std::string padded = text + std::string(simdjson::SIMDJSON_PADDING, '\0');
        for (const file_input::JsonReadPieces& how :
             {file_input::JsonReadPieces{3, 512, 1, 4096}, file_input::JsonReadPieces{8, 64u << 10, 1, 1}}) {
            const std::optional<Value> got =
                file_input::parse_json_in_pieces(padded.data(), text.size(), file_input::kKeepInput, 0, how);
            if (!got) {  // only a playlist without channels has no list to cut
                // In kExpected this applies to iptv-org/ru_mylifeisgood.m3u, with 0 channels; for
                // any other file a missing result fails here, as its text holds a '['.
                EXPECT_EQ(text.find('['), std::string::npos) << text;
                continue;
            }
            EXPECT_EQ(*got, whole);
            EXPECT_TRUE(to_json_text(*got) == text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Real, RealPlaylistLines, ::testing::ValuesIn(real_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows only ASCII letters, digits and underscores here,
                             // so "iptv-org/ad.m3u" becomes "iptv_org_ad_m3u". Names must also be
                             // unique: two paths differing only in replaced characters would
                             // clash.
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
