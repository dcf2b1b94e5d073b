// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/playlist_gen.h"

#include <array>
#include <string_view>
#include <vector>

namespace vestrel::bench {

namespace {

// splitmix64: small, fast and the same everywhere (unlike std distributions).
struct Rng {
    // The whole state of the generator: equal seeds give equal sequences.
    std::uint64_t s;
    std::uint64_t next() {
        // Unsigned arithmetic wraps by definition, and the step is odd, so the state passes
        // through all 2^64 values before it repeats.
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Takes one draw whatever the percentage, so 0 never hits, 100 always does, and the number of
    // draws stays the same.
    bool chance(unsigned percent) { return below(100) < percent; }
};

constexpr std::array<std::string_view, 24> kCountries = {"us", "uk", "de", "fr", "it", "es", "nl", "pl",
                                                         "ru", "ua", "tr", "br", "mx", "ar", "in", "cn",
                                                         "jp", "kr", "ae", "sa", "eg", "za", "ca", "au"};
constexpr std::array<std::string_view, 20> kTopics = {
    "News",          "Sports",    "Movies",    "Series", "Kids",    "Music",    "Documentary",
    "Entertainment", "Lifestyle", "Religious", "Shop",   "Weather", "Business", "Cooking",
    "Travel",        "Comedy",    "Classic",   "Local",  "Science", "Outdoor"};
constexpr std::array<std::string_view, 12> kWords = {"One",  "Plus", "Live",    "Max",    "Prime", "World",
                                                     "Star", "Gold", "Channel", "Vision", "Nova",  "Metro"};
// About one name in ten is not ASCII, as in real lists.
constexpr std::array<std::string_view, 10> kNonAscii = {"Первый канал", "Россия 24",   "中央电视台", "凤凰卫视",
                                                        "الجزيرة",      "Télé Québec", "ZDF Küche",  "Canal Señal",
                                                        "Ελληνική TV",  "ТНТ Музыка"};
constexpr std::array<std::string_view, 4> kQualities = {" (1080p)", " (720p)", " (480p)", ""};

// The index alone picks country, topic and depth; only the third level takes a draw. Index 1 gives
// "UK/News", and index 27 gives "FR/Sports/" plus a random word.
std::string group_title(Rng& r, std::size_t group_index) {
    // A few hundred groups: country / topic / (sometimes) a sub-topic.
    std::string_view country = kCountries[group_index % kCountries.size()];
    std::string_view topic = kTopics[(group_index / kCountries.size()) % kTopics.size()];
    std::string t;
    t.append(country.begin(), country.end());
    // Works only on lower-case ASCII letters, which all the entries of kCountries are.
    for (char& c : t) c = static_cast<char>(c - 'a' + 'A');
    // These titles repeat: indices 0, 120 and 240 all give "US", so there are fewer distinct
    // groups than indices.
    if (group_index % 5 == 0) return t;  // one level
    t += '/';
    t.append(topic);
    if (group_index % 3 == 0) {  // three levels
        t += '/';
        t.append(kWords[r.below(kWords.size())]);
    }
    return t;
}

}  // namespace

// All random choices come from one Rng in a fixed order, so adding, removing or moving a draw
// changes everything generated after it.
std::string generate_m3u(std::size_t channels, std::uint64_t seed, unsigned group_switch_percent) {
    Rng r{seed};
    std::string out;
    // An estimate per channel that spares reallocations; the text may still outgrow it.
    out.reserve(channels * 220 + 64);
    out += "#EXTM3U x-tvg-url=\"https://epg.example.org/guide.xml.gz\"\n";
    constexpr std::size_t kGroups = 360;
    std::vector<std::string> groups;
    groups.reserve(kGroups);
    // Built before the first channel, so the draws for third levels come first in the sequence.
    for (std::size_t g = 0; g < kGroups; ++g) groups.push_back(group_title(r, g));

    // Kept from one channel to the next, which is what forms the runs. A switch may draw the same
    // group again, so even 100 percent does not change it every time.
    std::size_t group = 0;
    for (std::size_t i = 0; i < channels; ++i) {
        // Channels come in runs of one group, as real lists are mostly sorted.
        if (r.chance(group_switch_percent)) group = r.below(kGroups);
        std::string name;
        if (r.chance(10)) {
            name = kNonAscii[r.below(kNonAscii.size())];
        } else {
            // The two words are drawn in separate statements because the order of two calls within
            // one + expression is unspecified, and the text could then differ between compilers.
            name = kWords[r.below(kWords.size())];
            name += ' ';
            name += kWords[r.below(kWords.size())];
        }
        name += ' ';
        // Numbers start again after 996, so channels 0 and 997 share one; the id below uses the
        // full index and stays unique.
        name += std::to_string(i % 997);
        name += kQualities[r.below(kQualities.size())];
        // Takes the country as group_title does, so a channel in group 27 gets ".fr" to go with
        // "FR/Sports/...".
        const std::string id = "ch" + std::to_string(i) + "." + std::string(kCountries[group % kCountries.size()]);

        out += "#EXTINF:-1 tvg-id=\"";
        out += id;
        out += '"';
        if (!r.chance(30)) {
            out += " tvg-name=\"";
            // Written without escaping, so the words in the tables above must not contain double
            // quotes.
            out += name;
            out += '"';
        }
        out += " tvg-logo=\"https://i.imgur.com/";
        for (int k = 0; k < 7; ++k)
            out += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[r.below(62)];
        out += ".png\"";
        if (r.chance(6)) out += " tvg-shift=\"+1\"";
        if (r.chance(4)) out += " radio=\"true\"";
        if (r.chance(12)) out += " catchup=\"default\" catchup-days=\"7\" catchup-source=\"?utc={utc}&lutc={lutc}\"";
        // Only the attribute is left out; group keeps its value for the channels that follow.
        if (!r.chance(7)) {  // a few channels without a group
            out += " group-title=\"";
            out += groups[group];
            out += '"';
        }
        out += ",";
        out += name;
        out += '\n';
        if (r.chance(3)) out += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0)\n";
        out += "https://live";
        out += std::to_string(r.below(40));
        out += ".cdn.example.net/hls/";
        out += id;
        out += "/index.m3u8?token=";
        for (int k = 0; k < 8; ++k) out += "0123456789abcdef"[r.below(16)];
        out += '\n';
    }
    return out;
}

}  // namespace vestrel::bench
