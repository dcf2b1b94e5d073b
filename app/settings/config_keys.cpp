// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/config_keys.h"

#include "app/settings/ini_document.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace vestrel {

// Turns setting texts into typed values without reading or changing any store. Both functions fold
// the text to lower case first, so letter case never matters, and the size reader then splits
// number from unit and multiplies.
bool config_flag_value(std::string_view text) {
    const std::string l = IniDocument::fold_key(text);
    return l == "1" || l == "true" || l == "yes";
}

// For "2 GiB" the folded text is "2 gib", the number "2" and the unit "gib", which gives 2 *
// 1073741824 = 2147483648.
std::optional<std::uint64_t> config_byte_size(std::string_view text) {
    std::string s = IniDocument::fold_key(text);
    auto trim = [](std::string& t) {
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    };
    trim(s);
    std::size_t end = 0;
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
    std::string number = s.substr(0, end);
    std::string unit = s.substr(end);
    trim(unit);
    // The scan above takes digits and dots alone, so "-5" leaves an empty number and is refused
    // here, as is "1.2.3" with its two dots.
    if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return std::nullopt;
    struct Unit {
        const char* name;
        double factor;
    };
    static constexpr Unit kUnits[] = {
        {"", 1},
        {"b", 1},
        {"bytes", 1},
        {"kb", 1e3},
        {"mb", 1e6},
        {"gb", 1e9},
        {"tb", 1e12},
        {"kib", 1024.0},
        {"mib", 1048576.0},
        {"gib", 1073741824.0},
        {"tib", 1099511627776.0},
    };
    for (const Unit& u : kUnits) {
        if (unit != u.name) continue;
        // from_chars: the user's locale may write its decimal point as a comma.
        double value = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
        // Part bytes are dropped: "1.5 b" gives 1. The range test must come before the cast, since
        // casting a double that does not fit is undefined.
        const double bytes = std::floor(value * u.factor);
        // 2^64 and more does not fit.
        if (!std::isfinite(bytes) || bytes >= 18446744073709551616.0) return std::nullopt;
        return static_cast<std::uint64_t>(bytes);
    }
    return std::nullopt;
}

}  // namespace vestrel
