// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/ini_document.h"

#include <QString>
#include <QStringDecoder>

#include <unordered_map>

namespace vestrel {

// Reads INI text into ordered sections of key and value pairs, answers look-ups on them and writes
// them out again. parse() works line by line, collecting each value as a list of lines and joining
// them at the end; serialize() writes such values as indented lines that parse() takes as
// continuations. Keys are stored in lower case through fold_key, while section names are compared
// exactly. key_problem and section_problem tell a caller beforehand which names must not be
// stored; set() does not check them itself.
IniParseError::IniParseError(int line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what), line_(line) {}

namespace {

bool is_space(QChar c) { return c.isSpace(); }

struct PendingValue {
    std::vector<QString> lines;
};

}  // namespace

// Goes through QString so that letters outside ASCII are folded too. Look-ups must use the same
// folding as parse(), or a stored key would not be found.
std::string IniDocument::fold_key(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size())).toLower().toStdString();
}

namespace {

// Shared by both checks: what any name needs to stand on one line as itself.
std::string name_problem(std::string_view name, const QString& text, bool utf8_ok) {
    if (name.empty()) return "it is empty";
    // Tested before text is looked at, because decoding bad bytes puts replacement characters into
    // it.
    if (!utf8_ok) return "it is not valid UTF-8 text";
    if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
    // parse() trims keys, so a key with outer white space would read back as a different one.
    if (text.trimmed() != text) return "it begins or ends with white space";
    return {};
}

}  // namespace

std::string IniDocument::key_problem(std::string_view key) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(key.data(), qsizetype(key.size())));
    std::string problem = name_problem(key, text, !decoder.hasError());
    if (!problem.empty()) return problem;
    // "=" and ":" end the key when read; "#" and ";" make the line a comment,
    // "[" may make it a section line.
    if (key.find_first_of("=:") != std::string_view::npos) return "it holds \"=\" or \":\"";
    // Reading key[0] needs a key that is not empty, which name_problem has already made sure of.
    if (key[0] == '#' || key[0] == ';' || key[0] == '[') return "it begins with \"#\", \";\" or \"[\"";
    return {};
}

std::string IniDocument::section_problem(std::string_view section) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(section.data(), qsizetype(section.size())));
    std::string problem = name_problem(section, text, !decoder.hasError());
    if (!problem.empty()) return problem;
    if (section.find(']') != std::string_view::npos) return "it holds \"]\"";
    return {};
}

IniDocument IniDocument::parse(std::string_view utf8_text) {
    if (utf8_text.starts_with("\xEF\xBB\xBF")) utf8_text.remove_prefix(3);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(utf8_text.data(), qsizetype(utf8_text.size())));
    if (decoder.hasError()) throw IniParseError(0, "the file is not valid UTF-8 text");

    // Split on "\n", "\r\n" and "\r", as a text-mode reader would.
    std::vector<QString> lines;
    {
        qsizetype start = 0;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (text[i] == u'\n' || text[i] == u'\r') {
                lines.push_back(text.mid(start, i - start));
                // Steps over the second half of "\r\n", so the pair ends one line and not two. In
                // "a\r\nb" the break is found at 1, i moves to 2 and the next line starts at 3.
                if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
                start = i + 1;
            }
        }
        // Keeps a last line that has no line break; text that ends in a break gets no extra empty
        // line.
        if (start < n) lines.push_back(text.mid(start));
    }

    IniDocument doc;
    // Values are collected as line lists and joined at the end, so blank lines
    // inside a continued value survive while trailing ones are dropped.
    std::vector<std::vector<std::vector<QString>>> raw;  // per section, per entry
    // Name look-ups go through hash tables: a file of many sections or keys
    // must read in time linear in its size.
    std::unordered_map<std::string, int> section_index;
    std::vector<std::unordered_map<std::string, int>> key_index;  // per section
    int cur = -1;                                                 // current section index
    int cur_key = -1;                                             // current key index within the section
    qsizetype indent_level = 0;

    for (std::size_t li = 0; li < lines.size(); ++li) {
        const QString& line = lines[li];
        const int lineno = int(li) + 1;
        const QString value = line.trimmed();
        const bool comment = value.startsWith(u'#') || value.startsWith(u';');
        if (value.isEmpty() || comment) {
            // A blank line may belong to a value that goes on below, so it is noted as an empty
            // piece. Comment lines leave no trace in the value.
            if (!comment && cur >= 0 && cur_key >= 0) raw[cur][cur_key].push_back(QString());
            continue;
        }
        qsizetype cur_indent = 0;
        while (cur_indent < line.size() && is_space(line[cur_indent])) ++cur_indent;

        // A line indented deeper than the last key line continues its value, even if it holds "="
        // or looks like a section. After a key at indent 0, one leading tab is enough.
        if (cur >= 0 && cur_key >= 0 && cur_indent > indent_level) {
            raw[cur][cur_key].push_back(value);
            continue;
        }
        // Set only for lines that are not continuations, so all lines of one value are measured
        // against its key line.
        indent_level = cur_indent;

        if (value.startsWith(u'[')) {
            const qsizetype close = value.lastIndexOf(u']');
            // The name needs at least one character: "[a]" has its bracket at 2 and passes, while
            // "[]" has it at 1 and is read on as a key line.
            if (close >= 2) {
                std::string name = value.mid(1, close - 1).toStdString();
                // A section that appears again is not added twice; its later keys join the first
                // one.
                auto [it, fresh] = section_index.try_emplace(name, int(doc.sections_.size()));
                if (fresh) {
                    // doc.sections_, raw and key_index grow together, so one index fits all three.
                    doc.sections_.push_back(Section{std::move(name), {}});
                    raw.emplace_back();
                    key_index.emplace_back();
                }
                cur = it->second;
                // With no current key, an indented line right after a section line starts a new
                // key instead of continuing a value of the section before.
                cur_key = -1;
                continue;
            }
        }
        if (cur < 0) throw IniParseError(lineno, "text before the first [section] line");

        qsizetype delim = -1;
        // The first "=" or ":" ends the key and later ones stay in the value: "a = b:c" gives key
        // "a" and value "b:c".
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'=' || value[i] == u':') {
                delim = i;
                break;
            }
        }
        if (delim < 0) throw IniParseError(lineno, "expected \"key = value\", found \"" + value.toStdString() + "\"");
        const QString key = value.left(delim).trimmed();
        if (key.isEmpty()) throw IniParseError(lineno, "a value without a key name");
        const std::string folded = key.toLower().toStdString();
        const QString val = value.mid(delim + 1).trimmed();

        Section& sec = doc.sections_[cur];
        auto [kit, fresh] = key_index[std::size_t(cur)].try_emplace(folded, int(sec.entries.size()));
        if (fresh) {
            sec.entries.emplace_back(folded, std::string());
            raw[cur].emplace_back();
        }
        cur_key = kit->second;
        // Assigning the list drops what an earlier line with the same key had collected. The last
        // value wins, but the entry keeps its first position.
        raw[cur][cur_key] = {val};
    }

    for (std::size_t s = 0; s < doc.sections_.size(); ++s) {
        for (std::size_t k = 0; k < doc.sections_[s].entries.size(); ++k) {
            const auto& parts = raw[s][k];
            QString joined;
            for (std::size_t p = 0; p < parts.size(); ++p) {
                if (p) joined += u'\n';
                joined += parts[p];
            }
            // Blank lines at the end of a value are cut here, while inner ones stay: the pieces
            // "a", "", "b", "" join to "a\n\nb\n" and end as "a\n\nb".
            qsizetype end = joined.size();
            while (end > 0 && is_space(joined[end - 1])) --end;
            joined.truncate(end);
            doc.sections_[s].entries[k].second = joined.toStdString();
        }
    }
    return doc;
}

std::string IniDocument::serialize(std::string_view eol) const {
    std::string out;
    for (const Section& sec : sections_) {
        out += '[';
        out += sec.name;
        out += ']';
        out += eol;
        for (const auto& [key, value] : sec.entries) {
            out += key;
            out += " = ";
            for (std::size_t i = 0; i < value.size(); ++i) {
                const char c = value[i];
                if (c == '\r' || c == '\n') {
                    // Any kind of break inside a value becomes eol and a tab, which makes the next
                    // line a continuation when read. With "\n" as eol, key k with value "a\nb" is
                    // written as "k = a\n\tb\n".
                    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
                    out += eol;
                    out += '\t';
                } else {
                    out += c;
                }
            }
            out += eol;
        }
        // The blank line after a section does not change its last value when read back, since
        // parse() cuts trailing white space.
        out += eol;
    }
    return out;
}

IniDocument::Section* IniDocument::find_section(std::string_view name) {
    for (Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

const IniDocument::Section* IniDocument::find_section(std::string_view name) const {
    for (const Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

// The pointer leads into the document itself, so it must not be kept across a change to it. Null
// means that the section or the key is missing, while an empty value gives a pointer to an empty
// string.
const std::string* IniDocument::find(std::string_view section, std::string_view key) const {
    const Section* sec = find_section(section);
    if (!sec) return nullptr;
    const std::string folded = fold_key(key);
    for (const auto& [k, v] : sec->entries)
        if (k == folded) return &v;
    return nullptr;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string value) {
    Section* sec = find_section(section);
    if (!sec) {
        sections_.push_back(Section{std::string(section), {}});
        // The pointer is taken after push_back, because growing the vector may move its sections.
        sec = &sections_.back();
    }
    const std::string folded = fold_key(key);
    for (auto& [k, v] : sec->entries) {
        if (k == folded) {
            // An existing key is overwritten in place, so the order of entries in the file stays
            // the same.
            v = std::move(value);
            return;
        }
    }
    sec->entries.emplace_back(folded, std::move(value));
}

bool IniDocument::has_section(std::string_view section) const { return find_section(section) != nullptr; }

void IniDocument::add_section(std::string_view section) {
    if (!find_section(section)) sections_.push_back(Section{std::string(section), {}});
}

std::vector<std::string> IniDocument::section_names() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

// Gives the keys in lower case and in stored order. An unknown section gives an empty list, just
// like one without keys; has_section tells them apart.
std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* sec = find_section(section))
        for (const auto& e : sec->entries) out.push_back(e.first);
    return out;
}

}  // namespace vestrel
