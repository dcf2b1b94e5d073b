// SPDX-License-Identifier: GPL-3.0-or-later
// A small INI document: named sections in file order, each an ordered set of
// keys with text values.
//
// Reading follows the common INI rules (those of Python's configparser, which
// is what hand-edited config files out there are written against): "[name]"
// opens a section, names matched exactly; "key = value" or "key: value", blanks
// around both dropped; key names compared without letter case and kept in
// lower case; whole-line comments start with "#" or ";" after any leading
// blanks, while "#" or ";" after a value is part of the value; a line indented
// deeper than its key continues that key's value (joined with "\n").
// A section or key given twice merges into the first place, the later value
// winning. Comments are not kept.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestrel {

class IniParseError : public std::runtime_error {
public:
    IniParseError(int line, const std::string& what);
    int line() const noexcept { return line_; }

private:
    int line_;
};

class IniDocument {
public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;  // key (lower case), value
        bool operator==(const Section&) const = default;
    };

    // Parses UTF-8 text (a leading byte-order mark is skipped). Throws
    // IniParseError for text that is not UTF-8 or not INI.
    static IniDocument parse(std::string_view utf8_text);

    // The text form: "[name]", then "key = value" lines, then one empty line
    // after every section. Line breaks inside a value become `eol` followed by
    // a tab, so the value reads back as the same lines.
    std::string serialize(std::string_view eol = "\n") const;

    // Lower-case form used for key names.
    static std::string fold_key(std::string_view key);

    // Why a key or section name would not read back as itself from the text
    // form (a "=" or ":" in a key, a line break, a "]" in a section name,
    // ...), or empty when it would.
    static std::string key_problem(std::string_view key);
    static std::string section_problem(std::string_view section);

    const std::string* find(std::string_view section, std::string_view key) const;
    // Stores value under key, creating the section (at the end) and the key
    // (at the end of its section) when missing.
    void set(std::string_view section, std::string_view key, std::string value);
    bool has_section(std::string_view section) const;
    // Appends an empty section unless it exists.
    void add_section(std::string_view section);
    std::vector<std::string> section_names() const;
    std::vector<std::string> keys(std::string_view section) const;
    const std::vector<Section>& sections() const { return sections_; }

    bool operator==(const IniDocument&) const = default;

private:
    Section* find_section(std::string_view name);
    const Section* find_section(std::string_view name) const;

    std::vector<Section> sections_;
};

}  // namespace vestrel
