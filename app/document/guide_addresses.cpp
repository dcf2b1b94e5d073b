// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/guide_addresses.h"

#include <algorithm>

#include "app/document/file_options.h"
#include "app/document/m3u_reader.h"

namespace vestrel {

namespace {

// Reads the guide addresses out of a playlist's header text and writes them back, leaving the rest
// of that text as it was. Reading takes the first line, lets line_attributes split it, and keeps
// the values whose key matches one of three spellings in either ASCII case. Writing cuts those
// attributes out by their offsets in the line and puts one joined attribute where the first of
// them stood. The tree functions wrap both: they fetch the text from the root under kM3uHeaderKey,
// and store or erase it afterwards.
bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_guide_address_key(std::string_view key) {
    return same_ascii_case(key, "x-tvg-url") || same_ascii_case(key, "url-tvg") || same_ascii_case(key, "tvg-url");
}

std::vector<std::string> guide_addresses_of_header(std::string_view header) {
    std::vector<std::string> out;
    for (const auto& [key, value] : line_attributes(header.substr(0, header.find('\n')))) {
        if (!is_guide_address_key(key)) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view one = trimmed(rest.substr(0, comma));
            // Blank pieces and repeats are dropped across all guide attributes of the line
            // together: "a, ,b" in one and "b,c" in another give a, b, c.
            if (!one.empty() && std::find(out.begin(), out.end(), one) == out.end()) out.emplace_back(one);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

std::vector<std::string> guide_addresses(const Value& root) {
    const Map* m = root.map();
    const Value* h = m ? m->find(kM3uHeaderKey) : nullptr;
    if (!h || !h->is_string()) return {};
    return guide_addresses_of_header(h->str());
}

std::string header_with_guide_addresses(std::string_view header, const std::vector<std::string>& addresses) {
    const std::size_t nl = header.find('\n');
    const std::string_view first = header.substr(0, nl);
    const std::string_view rest = nl == std::string_view::npos ? std::string_view() : header.substr(nl);
    std::string joined;
    for (const std::string& a : addresses) {
        const std::string_view t = trimmed(a);
        // A double quote inside an address would end the quoted attribute early, so such an
        // address is left out.
        if (t.empty() || t.find('"') != std::string_view::npos) continue;
        if (!joined.empty()) joined += ',';
        joined += t;
    }
    const std::string attribute = joined.empty() ? std::string() : "x-tvg-url=\"" + joined + "\"";
    // Cut each guide attribute (with the blanks before it) out of the line.
    std::string line;
    std::size_t copied = 0;
    std::size_t insert_at = std::string::npos;
    for (const auto& [key, value] : line_attributes(first)) {
        if (!is_guide_address_key(key)) continue;
        // The subtraction needs key and value to be views into first; pointers into copied strings
        // would give meaningless offsets. The 1 added to the end steps over the closing quote.
        std::size_t from = std::size_t(key.data() - first.data());
        const std::size_t to = std::size_t(value.data() - first.data()) + value.size() + 1;
        while (from > copied && (first[from - 1] == ' ' || first[from - 1] == '\t')) --from;
        line.append(first.substr(copied, from - copied));
        // Measured in the shortened line, not in first, because the insertion happens after the
        // cuts.
        if (insert_at == std::string::npos) insert_at = line.size();
        copied = to;
    }
    line.append(first.substr(copied));
    if (!attribute.empty()) {
        if (insert_at == std::string::npos) {
            std::string_view tail = trimmed(line);
            line = tail.empty() ? attribute : attribute + " " + std::string(tail);
        } else {
            line.insert(insert_at, (insert_at == 0 ? "" : " ") + attribute);
        }
    }
    // The line keeps no blanks in front: the writer puts one after #EXTM3U.
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    std::string out(l);
    out.append(rest);
    return out;
}

void set_guide_addresses(Map& root, const std::vector<std::string>& addresses) {
    const Value* h = root.find(kM3uHeaderKey);
    // A header value that is no string counts as empty text: it is replaced when there are
    // addresses and erased when there are none.
    const std::string old = h && h->is_string() ? std::string(h->str()) : std::string();
    const std::string now = header_with_guide_addresses(old, addresses);
    if (now.empty()) {
        if (h) root.erase(kM3uHeaderKey);
        return;
    }
    root.set(kM3uHeaderKey, Value(now));
}

}  // namespace vestrel
