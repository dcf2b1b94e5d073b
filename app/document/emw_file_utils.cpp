#include "emw_file_utils.h"

#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <cstring>
#include <vector>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "emw_items_utils.h"

namespace vestrel {

// ===========================================================================
// Output sinks

OutputSink::OutputSink(std::size_t buffer_size)
    : buf_(new char[std::max<std::size_t>(buffer_size, 64)]),
      pos_(buf_.get()),
      end_(buf_.get() + std::max<std::size_t>(buffer_size, 64)) {}

OutputSink::~OutputSink() = default;

void OutputSink::flush_buffer() {
    std::size_t n = static_cast<std::size_t>(pos_ - buf_.get());
    pos_ = buf_.get();
    if (n) write_out(buf_.get(), n);
}

void OutputSink::flush() { flush_buffer(); }

void OutputSink::write_slow(std::string_view s) {
    flush_buffer();
    if (s.size() >= static_cast<std::size_t>(end_ - pos_)) {
        write_out(s.data(), s.size());
    } else {
        std::memcpy(pos_, s.data(), s.size());
        pos_ += s.size();
    }
}

char* OutputSink::room_slow(std::size_t n) {
    flush_buffer();
    return n <= static_cast<std::size_t>(end_ - pos_) ? pos_ : nullptr;
}

DeviceSink::~DeviceSink() = default;

void DeviceSink::write_out(const char* data, std::size_t n) {
    while (n > 0) {
        qint64 w = device_.write(data, static_cast<qint64>(n));
        if (w <= 0) throw SaveError("cannot write: " + device_.errorString().toStdString());
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// ===========================================================================
// Text helpers

namespace {

// Python's str.isspace() set, which str.strip() removes.
bool is_ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// Length in bytes of the white-space character starting at p, or 0.
std::size_t space_at(const char* p, const char* end) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n == 0) return 0;
    unsigned char c = u(0);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    if (c == 0xC2 && n >= 2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (n < 3) return 0;
    if (c == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && u(1) == 0x80 && ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
        return 3;                                             // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends just before p, or 0.
std::size_t space_before(const char* begin, const char* p) {
    std::size_t n = static_cast<std::size_t>(p - begin);
    if (n == 0) return 0;
    unsigned char c = static_cast<unsigned char>(p[-1]);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    if (n >= 2 && space_at(p - 2, p) == 2) return 2;
    if (n >= 3 && space_at(p - 3, p) == 3) return 3;
    return 0;
}

std::string_view strip(std::string_view s) {
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e) {
        std::size_t k = space_at(b, e);
        if (!k) break;
        b += k;
    }
    while (e > b) {
        std::size_t k = space_before(b, e);
        if (!k) break;
        e -= k;
    }
    return {b, static_cast<std::size_t>(e - b)};
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string in_quotes(const std::string& path) { return "\"" + path + "\""; }

// Byte offset and reason of the first invalid UTF-8 sequence in s (which is
// known to hold one).
std::pair<std::size_t, const char*> find_utf8_error(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return {i, "invalid start byte"};
        }
        for (std::size_t k = 1; k < len; ++k) {
            if (i + k >= n) return {i, "unexpected end of data"};
            if ((p[i + k] & 0xC0) != 0x80) return {i, "invalid continuation byte"};
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return {i, "overlong encoding"};
        if (cp >= 0xD800 && cp <= 0xDFFF) return {i, "encoded surrogate"};
        if (cp > 0x10FFFF) return {i, "code point beyond U+10FFFF"};
        i += len;
    }
    return {n, "invalid data"};
}

// 1-based line and column (in bytes) of offset in text; a line ends at LF,
// CR LF or CR.
std::pair<std::size_t, std::size_t> line_col(std::string_view text, std::size_t offset) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) {
            ++line;
            start = i + 1;
        }
    }
    return {line, offset - start + 1};
}

std::string hex_byte(unsigned char b) {
    static const char* d = "0123456789abcdef";
    std::string s = "0x";
    s += d[b >> 4];
    s += d[b & 15];
    return s;
}

}  // namespace

// ===========================================================================
// File reading

namespace {

// A growing byte buffer with room for the JSON parser's padding.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    std::size_t len = 0;
    std::size_t cap = 0;

    void reserve(std::size_t want) {
        want += simdjson::SIMDJSON_PADDING;
        if (want <= cap) return;
        std::size_t ncap = std::max(want, cap + cap / 2);
        std::unique_ptr<char[]> n(new char[ncap]);
        if (len) std::memcpy(n.get(), data.get(), len);
        data = std::move(n);
        cap = ncap;
    }
    std::string_view view() const { return {data.get(), len}; }
};

class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path), file_(QString::fromStdString(path)) {
        QFileInfo info(file_);
        if (info.isDir()) throw FileError(in_quotes(path) + " is a folder, not a file");
        if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw FileError("cannot open " + in_quotes(path) + ": " + file_.errorString().toStdString());
        size_hint_ = static_cast<std::size_t>(std::max<qint64>(file_.size(), 0));
    }

    // Appends up to max bytes to buf; returns false at the end of the file.
    bool read_some(ReadBuffer& buf, std::size_t max) {
        if (eof_) return false;
        buf.reserve(buf.len + max);
        qint64 got = file_.read(buf.data.get() + buf.len, static_cast<qint64>(max));
        if (got < 0) throw FileError("cannot read " + in_quotes(path_) + ": " + file_.errorString().toStdString());
        if (got == 0) {
            eof_ = true;
            return false;
        }
        buf.len += static_cast<std::size_t>(got);
        return true;
    }

    void read_all(ReadBuffer& buf) {
        buf.reserve(std::max(size_hint_, buf.len) + 1);
        while (read_some(buf, std::max<std::size_t>(buf.cap - buf.len - simdjson::SIMDJSON_PADDING, 1 << 20))) {
        }
    }

    bool eof() const { return eof_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    QFile file_;
    std::size_t size_hint_ = 0;
    bool eof_ = false;
};

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

// ===========================================================================
// M3U reading

namespace {

struct FieldKeys {
    Key name{"name"}, group_title{"group-title"}, url{"url"}, tvg_id{"tvg-id"}, tvg_name{"tvg-name"},
        tvg_logo{"tvg-logo"}, tvg_shift{"tvg-shift"}, tvg_url{"tvg-url"}, radio{"radio"}, catchup{"catchup"},
        catchup_source{"catchup-source"}, catchup_days{"catchup-days"}, channels{kChannelsKey};
};

const FieldKeys& keys() {
    static const FieldKeys k;
    return k;
}

// Attributes the reader keeps, as slots of the record (after name, url).
enum Attr { kGroupTitle, kTvgId, kTvgName, kTvgLogo, kTvgShift, kTvgUrl, kRadio, kCatchup, kCatchupSource, kCatchupDays, kAttrCount };

// Compares with a literal of the same length; the fixed size lets the
// compiler compare in registers instead of calling memcmp.
template <std::size_t N>
bool same_text(std::string_view k, const char (&lit)[N]) {
    return std::memcmp(k.data(), lit, N - 1) == 0;
}

int attr_slot(std::string_view k) {
    switch (k.size()) {
    case 5: return same_text(k, "radio") ? kRadio : -1;
    case 6: return same_text(k, "tvg-id") ? kTvgId : -1;
    case 7:
        if (same_text(k, "tvg-url")) return kTvgUrl;
        if (same_text(k, "catchup")) return kCatchup;
        return -1;
    case 8:
        if (same_text(k, "tvg-name")) return kTvgName;
        if (same_text(k, "tvg-logo")) return kTvgLogo;
        return -1;
    case 9: return same_text(k, "tvg-shift") ? kTvgShift : -1;
    case 11: return same_text(k, "group-title") ? kGroupTitle : -1;
    case 12: return same_text(k, "catchup-days") ? kCatchupDays : -1;
    case 14: return same_text(k, "catchup-source") ? kCatchupSource : -1;
    default: return -1;
    }
}

// ASCII key characters, as a table: every attribute name is walked back
// over byte by byte.
struct WordTable {
    std::array<bool, 128> word{};
    constexpr WordTable() {
        for (int c = 0; c < 128; ++c)
            word[static_cast<std::size_t>(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
};
constexpr WordTable kWordAscii;

bool is_word_ascii(unsigned char c) { return kWordAscii.word[c]; }  // c < 0x80

// Start of the run of key characters ([\w-] in Python's Unicode sense) that
// ends at p, not going below floor. Text is valid UTF-8.
const char* key_run_start(const char* floor, const char* p) {
    while (p > floor) {
        auto c = static_cast<unsigned char>(p[-1]);
        if (c < 0x80) {
            if (!is_word_ascii(c)) break;
            --p;
            continue;
        }
        const char* q = p - 1;
        while (q > floor && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
        auto* u = reinterpret_cast<const unsigned char*>(q);
        char32_t cp;
        std::size_t len = static_cast<std::size_t>(p - q);
        if (len == 2)
            cp = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
        else if (len == 3)
            cp = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
        else if (len == 4)
            cp = ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F);
        else
            break;
        if (!QChar::isLetterOrNumber(cp)) break;
        p = q;
    }
    return p;
}

class M3uBuilder {
public:
    static constexpr std::size_t kMaxGroupDepth = 200;

    M3uBuilder() : root_(Map::make()) {}

    void line(std::string_view raw) {
        std::string_view ln = strip(raw);
        if (ln.size() >= 8 && std::memcmp(ln.data(), "#EXTINF:", 8) == 0) {
            begin_channel(ln);
            return;
        }
        if (!pending_) return;
        // Players skip directives (#EXTVLCOPT, #KODIPROP, commented-out
        // addresses) and blank lines between a channel line and its address.
        if (ln.empty() || ln[0] == '#') return;
        file_channel(ln);
    }

    MapRef finish() {
        pending_ = false;  // a channel line without an address is dropped
        return root_;
    }

private:
    struct Span {
        std::uint32_t off = 0, len = 0;
    };

    std::string_view span(Span sp) const { return std::string_view(line_).substr(sp.off, sp.len); }

    // The held channel line has this many bytes after its end, so that
    // searches in it may load whole 16-byte blocks.
    static constexpr std::size_t kLinePadding = 16;

    // First c in [p, e) of the held line, or nullptr. Attribute values are
    // short: an inline block scan beats a call per search.
    static const char* find_in_line(const char* p, const char* e, char c) {
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(c);
        for (; p < e; p += 16) {
            unsigned m = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), want)));
            if (m) {
                const char* hit = p + __builtin_ctz(m);
                return hit < e ? hit : nullptr;
            }
        }
        return nullptr;
#else
        return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
#endif
    }

    // Takes what the channel line holds; the record is made once its
    // address arrives (most lines that never get one are cheap to drop).
    void begin_channel(std::string_view ln) {
        line_.assign(ln);
        line_.append(kLinePadding, '\0');  // for find_in_line's block loads
        attrs_.fill(Span{});
        const char* b = line_.data();
        const char* e = b + ln.size();
        auto to_span = [&](const char* from, const char* to) {
            return Span{static_cast<std::uint32_t>(from - b), static_cast<std::uint32_t>(to - from)};
        };
        const char* resume = b;  // matches never overlap
        const char* p = b;
        while (p < e) {
            const char* eq = find_in_line(p, e, '=');
            if (!eq || eq + 1 >= e) break;
            if (eq[1] != '"') {
                p = eq + 1;
                continue;
            }
            const char* ks = key_run_start(resume, eq);
            if (ks == eq) {
                p = eq + 1;
                continue;
            }
            const char* vs = eq + 2;
            const char* ve = find_in_line(vs, e, '"');
            if (!ve) break;  // no closing quote: nothing further can match either
            int slot = attr_slot(std::string_view(ks, static_cast<std::size_t>(eq - ks)));
            if (slot >= 0) attrs_[static_cast<std::size_t>(slot)] = to_span(vs, ve);  // the later one counts
            resume = p = ve + 1;
        }

        name_unknown_ = false;
        std::string_view ln2(b, ln.size());
        if (std::size_t c = ln2.rfind(','); c != std::string_view::npos) {
            std::string_view nm = strip(ln2.substr(c + 1));
            name_ = to_span(nm.data(), nm.data() + nm.size());
        } else if (attrs_[kTvgId].len) {
            name_ = attrs_[kTvgId];
        } else {
            name_unknown_ = true;
        }
        pending_ = true;
    }

    void file_channel(std::string_view url) {
        pending_ = false;
        const FieldKeys& k = keys();
        // All long texts of the record go into one allocation.
        std::size_t total = url.size() > 16 ? url.size() : 0;
        std::size_t count = total ? 1 : 0;
        if (!name_unknown_ && name_.len > 16) {
            total += name_.len;
            ++count;
        }
        for (std::size_t i = 0; i < kAttrCount; ++i)
            if (i != kGroupTitle && attrs_[i].len > 16) {
                total += attrs_[i].len;
                ++count;
            }
        TextPack pack(total, count);
        auto text = [&](Attr a) { return pack.add(span(attrs_[a])); };

        MapRef rec = Map::make();
        rec->reserve(12);
        rec->append_new(k.name, name_unknown_ ? Value("Unknown") : pack.add(span(name_)));
        GroupSlot& group = group_for(span(attrs_[kGroupTitle]));
        rec->append_new(k.group_title, group.title);
        rec->append_new(k.url, pack.add(url));
        rec->append_new(k.tvg_id, text(kTvgId));
        rec->append_new(k.tvg_name, text(kTvgName));
        rec->append_new(k.tvg_logo, text(kTvgLogo));
        rec->append_new(k.tvg_shift, text(kTvgShift));
        rec->append_new(k.tvg_url, text(kTvgUrl));
        rec->append_new(k.radio, text(kRadio));
        rec->append_new(k.catchup, text(kCatchup));
        rec->append_new(k.catchup_source, text(kCatchupSource));
        rec->append_new(k.catchup_days, text(kCatchupDays));

        group.channels->push_back(Value(std::move(rec)));
    }

    // A group title seen before, with the sequence its channels go into.
    // Channels of one group share one stored title text.
    struct GroupSlot {
        Value title;
        List* channels = nullptr;
    };

    // Titles repeat all through a playlist: each one is looked up in the
    // tree once. The sequences stay valid while reading, as levels are only
    // ever added to.
    GroupSlot& group_for(std::string_view title) {
        if (last_group_ && title == last_group_->title.str()) return *last_group_;
        auto it = groups_.find(title);
        if (it == groups_.end()) it = groups_.emplace(std::string(title), GroupSlot{Value(title), level_for(title)}).first;
        last_group_ = &it->second;
        return it->second;
    }

    List* level_for(std::string_view title) {
        const FieldKeys& k = keys();
        if (title.empty()) {
            Value* chans = root_->find(k.channels);
            if (!chans) {
                root_->append_new(k.channels, Value::new_list());
                chans = root_->find(k.channels);
            }
            return chans->list();
        }
        Map* level = root_.get();
        std::size_t start = 0;
        for (std::size_t depth = 1;; ++depth) {
            // Past the depth limit the rest of the title, slashes and all,
            // names the last group: no real playlist nests this deep, and a
            // crafted title must not nest the tree without bound.
            std::size_t slash = depth < kMaxGroupDepth ? title.find('/', start) : std::string_view::npos;
            std::string_view part = title.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            // A group can never be called like the reserved channels key.
            if (part == kChannelsKey) part = kEscapedChannelsGroup;
            Value* child = level->find(part);
            if (!child || !child->is_map()) {
                MapRef g = Map::make();
                g->append_new(k.channels, Value::new_list());
                level->set(part, Value(g));
                level = g.get();
            } else {
                level = child->map();
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        Value* chans = level->find(k.channels);
        return chans->list();
    }

    MapRef root_;
    bool pending_ = false;
    std::string line_;
    std::array<Span, kAttrCount> attrs_{};
    Span name_;
    bool name_unknown_ = false;
    struct TitleHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view t) const noexcept { return std::hash<std::string_view>{}(t); }
    };
    std::unordered_map<std::string, GroupSlot, TitleHash, std::equal_to<>> groups_;
    GroupSlot* last_group_ = nullptr;
};

// First LF or CR in [p, p + n), or nullptr.
const char* find_line_end(const char* p, std::size_t n) {
    const char* e = p + n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    for (; p < e; ++p)
        if (*p == '\n' || *p == '\r') return p;
    return nullptr;
}

// Splits data into lines at LF, CR LF and CR and hands them to the builder.
// Returns the number of bytes consumed: everything up to the last line end
// (all of it when final). A CR at the very end of a non-final block is left
// for the next block, which may start with its LF.
std::size_t feed_lines(M3uBuilder& b, const char* data, std::size_t n, bool final, std::size_t* lines) {
    std::size_t pos = 0;
    while (pos < n) {
        const char* start = data + pos;
        const char* eol = find_line_end(start, n - pos);
        if (!eol) {
            if (!final) return pos;
            b.line(std::string_view(start, n - pos));
            ++*lines;
            return n;
        }
        if (*eol == '\r' && eol + 1 == data + n && !final) return pos;  // CR LF may be split
        std::size_t len = static_cast<std::size_t>(eol - start);
        b.line(std::string_view(start, len));
        ++*lines;
        pos += len + 1;
        if (*eol == '\r' && pos < n && data[pos] == '\n') ++pos;
    }
    return pos;
}

[[noreturn]] void throw_utf8_error(const std::string& what, std::string_view block, std::size_t base,
                                   std::size_t lines_before) {
    auto [off, reason] = find_utf8_error(block);
    auto [line, col] = line_col(block, off);
    (void)col;
    throw FileError(what + " is not valid UTF-8: byte " + hex_byte(static_cast<unsigned char>(block[off])) +
                    " at offset " + std::to_string(base + off) + " (line " + std::to_string(lines_before + line) +
                    "): " + reason);
}

// Reads M3U from file, starting with what buf already holds (from offset skip).
MapRef parse_m3u_stream(InputFile& in, ReadBuffer& buf, std::size_t skip) {
    M3uBuilder builder;
    std::size_t base = 0;  // file offset of buf.data[0]
    std::size_t lines = 0;
    std::size_t start = skip;
    bool final = false;
    while (true) {
        if (!final && buf.len - start < kChunk) final = !in.read_some(buf, kChunk) && in.eof();
        // Only whole lines are checked and parsed: a line end is ASCII, so
        // no character straddles the cut.
        std::size_t avail = buf.len - start;
        const char* data = buf.data.get() + start;
        std::size_t cut = avail;
        if (!final) {
            while (cut > 0 && data[cut - 1] != '\n' && data[cut - 1] != '\r') --cut;
            if (cut == avail && cut > 0 && data[cut - 1] == '\r') {
                --cut;
                while (cut > 0 && data[cut - 1] != '\n' && data[cut - 1] != '\r') --cut;
            }
        }
        if (!simdjson::validate_utf8(data, cut))
            throw_utf8_error(in_quotes(in.path()), std::string_view(data, cut), base + start, lines);
        std::size_t used = feed_lines(builder, data, cut, final, &lines);
        start += used;
        if (final) break;
        // Keep the unfinished tail at the front of the buffer.
        std::size_t tail = buf.len - start;
        std::memmove(buf.data.get(), buf.data.get() + start, tail);
        base += start;
        buf.len = tail;
        start = 0;
        if (tail >= kChunk) {  // one very long line: read on until it ends
            if (!in.read_some(buf, kChunk)) final = true;
        }
    }
    return builder.finish();
}

}  // namespace

MapRef parse_m3u_text(std::string_view text) {
    if (!simdjson::validate_utf8(text.data(), text.size())) throw_utf8_error("the text", text, 0, 0);
    if (text.substr(0, 3) == kBom) text.remove_prefix(3);
    M3uBuilder b;
    std::size_t lines = 0;
    feed_lines(b, text.data(), text.size(), true, &lines);
    return b.finish();
}

MapRef parse_m3u_to_dict(const std::string& file_path) {
    InputFile in(file_path);
    ReadBuffer buf;
    in.read_some(buf, kChunk);
    std::size_t skip = buf.view().substr(0, 3) == kBom ? 3 : 0;
    return parse_m3u_stream(in, buf, skip);
}

// ===========================================================================
// JSON reading

namespace {

namespace od = simdjson::ondemand;

class JsonBuilder {
public:
    static constexpr std::size_t kMaxDepth = 1000;

    simdjson::error_code build(od::value v, Value& out, std::size_t depth) {
        // Deeper nesting than any playlist needs would only risk the stack.
        if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
        od::json_type t;
        if (auto e = v.type().get(t)) return e;
        switch (t) {
        case od::json_type::object: {
            od::object obj;
            if (auto e = v.get_object().get(obj)) return e;
            return build_object(obj, out, depth);
        }
        case od::json_type::array: {
            od::array arr;
            if (auto e = v.get_array().get(arr)) return e;
            ListRef l = List::make();
            for (auto el : arr) {
                od::value child;
                if (auto e = el.get(child)) return e;
                Value cv;
                if (auto e = build(child, cv, depth + 1)) return e;
                l->push_back(std::move(cv));
            }
            out = Value(std::move(l));
            return simdjson::SUCCESS;
        }
        case od::json_type::string: {
            std::string_view s;
            if (auto e = v.get_string().get(s)) return e;
            out = Value(s);
            return simdjson::SUCCESS;
        }
        case od::json_type::number: return number(v.raw_json_token(), out);
        case od::json_type::boolean: {
            bool b;
            if (auto e = v.get_bool().get(b)) return e;
            out = Value(b);
            return simdjson::SUCCESS;
        }
        case od::json_type::null: {
            bool is_null = false;
            if (auto e = v.is_null().get(is_null)) return e;
            if (!is_null) return simdjson::N_ATOM_ERROR;
            out = Value();
            return simdjson::SUCCESS;
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    simdjson::error_code build_object(od::object& obj, Value& out, std::size_t depth) {
        if (shapes_.size() <= depth) {
            shapes_.resize(depth + 1);
            fields_.resize(depth + 1);
        }
        // (Both are indexed afresh each time: nested objects grow them.)
        fields_[depth].clear();
        std::size_t packed_bytes = 0, packed_count = 0;
        std::size_t i = 0;
        for (auto field : obj) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key)) return e;
            // Records at one depth mostly repeat the previous one's keys:
            // reuse them instead of going through the intern table.
            std::vector<Key>& shape = shapes_[depth];
            Key k;
            if (i < shape.size() && shape[i].view() == key) {
                k = shape[i];
            } else {
                k = Key(key);
                if (i < shape.size())
                    shape[i] = k;
                else if (i < 64)
                    shape.push_back(k);
            }
            ++i;
            od::value fv;
            if (auto e = field.value().get(fv)) return e;
            od::json_type t;
            if (auto e = fv.type().get(t)) return e;
            if (t == od::json_type::string) {
                // Texts stay in the parser's buffer until the end; the long
                // ones of this object then go into one allocation.
                std::string_view sv;
                if (auto e = fv.get_string().get(sv)) return e;
                if (sv.size() > 16) {
                    fields_[depth].push_back(Field{k, Value(), sv, true});
                    packed_bytes += sv.size();
                    ++packed_count;
                } else {
                    fields_[depth].push_back(Field{k, Value(sv), {}, false});
                }
                continue;
            }
            Value cv;
            if (auto e = build(fv, cv, depth + 1)) return e;
            fields_[depth].push_back(Field{k, std::move(cv), {}, false});
        }
        TextPack pack(packed_bytes, packed_count);
        MapRef m = Map::make();
        std::vector<Field>& fs = fields_[depth];
        m->reserve(fs.size());
        for (Field& f : fs) m->set(f.key, f.packed ? pack.add(f.text) : std::move(f.value));  // a repeated key keeps its first place
        fs.clear();
        out = Value(std::move(m));
        return simdjson::SUCCESS;
    }

    simdjson::error_code number(std::string_view raw, Value& out) {
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
            raw.remove_suffix(1);
        try {
            out = Value::number(raw);
        } catch (const std::invalid_argument&) {
            return simdjson::NUMBER_ERROR;
        }
        return simdjson::SUCCESS;
    }

private:
    struct Field {
        Key key;
        Value value;
        std::string_view text;
        bool packed;
    };
    std::vector<std::vector<Key>> shapes_;
    std::vector<std::vector<Field>> fields_;
};

std::string json_error_text(simdjson::error_code e) {
    switch (e) {
    case simdjson::TAPE_ERROR: return "the structure is broken (a missing or extra comma, brace, bracket or key)";
    case simdjson::DEPTH_ERROR: return "values are nested too deeply";
    case simdjson::STRING_ERROR: return "a string holds an invalid escape or character";
    case simdjson::UNCLOSED_STRING: return "a string is not closed";
    case simdjson::UNESCAPED_CHARS: return "a string holds an unescaped control character";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "a word other than true, false or null";
    case simdjson::NUMBER_ERROR: return "an invalid number";
    case simdjson::EMPTY: return "no JSON value";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "an object or array is not closed";
    case simdjson::TRAILING_CONTENT: return "text after the end of the JSON value";
    default: return simdjson::error_message(e);
    }
}

// Parses text (a view into a buffer with simdjson's padding after it).
// base is text's offset in the file, full the file's text, for positions.
Value parse_json_padded(const char* text, std::size_t len, std::size_t capacity, const std::string& what,
                        std::string_view full, std::size_t base) {
    if (!simdjson::validate_utf8(text, len)) {
        auto [off, reason] = find_utf8_error(std::string_view(text, len));
        auto [line, col] = line_col(full, base + off);
        throw FileError(what + " is not valid UTF-8: byte " + hex_byte(static_cast<unsigned char>(text[off])) +
                        " at offset " + std::to_string(base + off) + " (line " + std::to_string(line) + ", column " +
                        std::to_string(col) + "): " + reason);
    }
    od::parser parser;
    od::document doc;
    JsonBuilder jb;
    Value out;
    simdjson::error_code err = parser.iterate(text, len, capacity).get(doc);
    const char* where = nullptr;
    if (!err) {
        od::json_type t;
        err = doc.type().get(t);
        if (!err) {
            if (t == od::json_type::object || t == od::json_type::array) {
                od::value root;
                err = doc.get_value().get(root);
                if (!err) err = jb.build(root, out, 0);
            } else if (t == od::json_type::string) {
                std::string_view s;
                err = doc.get_string().get(s);
                if (!err) out = Value(s);
            } else if (t == od::json_type::number) {
                std::string_view raw;
                err = doc.raw_json_token().get(raw);
                if (!err) err = jb.number(raw, out);
                if (!err) {
                    double d;
                    err = doc.get_double().get(d);  // moves past the number
                    if (err == simdjson::NUMBER_ERROR) err = simdjson::SUCCESS;
                }
            } else if (t == od::json_type::boolean) {
                bool b;
                err = doc.get_bool().get(b);
                if (!err) out = Value(b);
            } else {
                bool n = false;
                err = doc.is_null().get(n);
                if (!err && !n) err = simdjson::N_ATOM_ERROR;
            }
        }
        if (!err) {
            // Anything after the root value is an error, as for any JSON reader.
            const char* loc = nullptr;
            if (!doc.current_location().get(loc)) {
                err = simdjson::TRAILING_CONTENT;
                where = loc;
            }
        } else {
            const char* loc = nullptr;
            if (!doc.current_location().get(loc)) where = loc;
        }
    }
    if (err) {
        std::string msg = what + " is not valid JSON: " + json_error_text(err);
        if (where && where >= text && where <= text + len) {
            std::size_t off = base + static_cast<std::size_t>(where - text);
            auto [line, col] = line_col(full, off);
            msg += " at line " + std::to_string(line) + ", column " + std::to_string(col) + " (byte " +
                   std::to_string(off) + ")";
        } else if (err == simdjson::INCOMPLETE_ARRAY_OR_OBJECT || err == simdjson::EMPTY) {
            auto [line, col] = line_col(full, base + len);
            msg += " at the end (line " + std::to_string(line) + ")";
        }
        throw FileError(msg);
    }
    return out;
}

}  // namespace

Value parse_json_text(std::string_view text) {
    simdjson::padded_string padded(text);
    std::string_view all(padded.data(), padded.size());
    std::size_t skip = all.substr(0, 3) == kBom ? 3 : 0;
    return parse_json_padded(padded.data() + skip, padded.size() - skip,
                             padded.size() + simdjson::SIMDJSON_PADDING - skip, "the text", all, skip);
}

Value read_json_file(const std::string& file_path) {
    InputFile in(file_path);
    ReadBuffer buf;
    in.read_all(buf);
    std::size_t skip = buf.view().substr(0, 3) == kBom ? 3 : 0;
    return parse_json_padded(buf.data.get() + skip, buf.len - skip, buf.cap - skip, in_quotes(file_path), buf.view(),
                             skip);
}

MapRef load_file(const std::string& file_path, bool is_new) {
    if (is_new) return Map::make();
    try {
        QFileInfo info(QString::fromStdString(file_path));
        if (!info.exists()) return Map::make();
        InputFile in(file_path);
        ReadBuffer buf;
        // Look for the first character that is not white space; a byte-order
        // mark in front of it does not count.
        in.read_some(buf, kChunk);
        std::size_t first = buf.view().substr(0, 3) == kBom ? 3 : 0;
        while (true) {
            const char* b = buf.data.get();
            while (first < buf.len) {
                std::size_t k = space_at(b + first, b + buf.len);
                if (!k) break;
                first += k;
            }
            // Four bytes hold any character: enough to decide, unless the
            // block ends inside white space.
            if (first + 4 <= buf.len || in.eof()) break;
            if (!in.read_some(buf, kChunk)) break;
        }
        if (first < buf.len && buf.data[first] == '{') {
            in.read_all(buf);
            std::string_view all = buf.view();
            std::string_view body = strip(all.substr(first));
            std::size_t start = static_cast<std::size_t>(body.data() - all.data());
            return parse_json_padded(buf.data.get() + start, body.size(), buf.cap - start, in_quotes(file_path), all,
                                     start)
                .map_ref();
        }
        return parse_m3u_stream(in, buf, buf.view().substr(0, 3) == kBom ? 3 : 0);
    } catch (const FileError& e) {
        throw LoadError(std::string("Error loading file: ") + e.what());
    } catch (const std::bad_alloc&) {
        throw LoadError("Error loading file: not enough memory to read " + in_quotes(file_path));
    }
}

// ===========================================================================
// M3U writing

namespace {

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Map: return "a mapping";
    case Kind::List: return "a list";
    case Kind::Number: return "a number";
    case Kind::Bool: return "true/false";
    case Kind::Null: return "null";
    case Kind::String: return "text";
    }
    return "a value";
}

struct WriteContext {
    std::vector<std::string_view> path;
    std::size_t index = 0;  // of the channel within its sequence

    std::string level() const {
        if (path.empty()) return "the top level";
        std::string g = "group \"";
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i) g += '/';
            g.append(path[i]);
        }
        g += '"';
        return g;
    }
    std::string where() const {
        return "channel " + std::to_string(index + 1) + (path.empty() ? " at " : " of ") + level();
    }
};

// Text of a written field. Numbers and true/false are written as their JSON
// text; mappings and lists cannot stand in an M3U line.
std::string_view field_text(const Value& v, std::string_view field, const WriteContext* ctx) {
    switch (v.kind()) {
    case Kind::String: return v.str();
    case Kind::Null: return {};
    case Kind::Number: return v.number_text();
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    default:
        throw SaveError("cannot write " + (ctx ? ctx->where() : std::string("the channel")) + " as M3U: its field \"" +
                        std::string(field) + "\" holds " + kind_name(v.kind()) + ", not text");
    }
}

struct WrittenKeys {
    std::array<Key, 10> attrs{Key("tvg-id"), Key("tvg-name"), Key("tvg-logo"), Key("tvg-url"),
                              Key("tvg-shift"), Key("radio"), Key("catchup"), Key("catchup-source"),
                              Key("catchup-days"), Key("group-title")};
    Key name{"name"}, url{"url"};
};

const WrittenKeys& written_keys() {
    static const WrittenKeys k;
    return k;
}

void extinf_to(const Map& ch, OutputSink& out, const WriteContext* ctx) {
    const WrittenKeys& k = written_keys();
    std::array<std::string_view, 10> vals;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        const Value* v = ch.find(k.attrs[i]);
        vals[i] = v ? field_text(*v, k.attrs[i].view(), ctx) : std::string_view();
    }
    const Value* name = ch.find(k.name);
    std::string_view name_text = name ? field_text(*name, "name", ctx) : std::string_view();
    out.write("#EXTINF:-1 ");
    bool first = true;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        if (vals[i].empty()) continue;
        if (!first) out.put(' ');
        first = false;
        out.write(k.attrs[i].view());
        out.write("=\"");
        out.write(vals[i]);
        out.put('"');
    }
    out.put(',');
    out.write(name_text);
}

void write_channels(const List& list, OutputSink& out, WriteContext& ctx) {
    const WrittenKeys& k = written_keys();
    for (std::size_t i = 0; i < list.size(); ++i) {
        ctx.index = i;
        const Map* ch = list[i].map();
        if (!ch)
            throw SaveError("cannot write " + ctx.where() + " as M3U: it is " + kind_name(list[i].kind()) +
                            ", not a channel record");
        // Check the URL before the channel line goes out, so that a refused
        // record leaves no half-written channel behind.
        const Value* url = ch->find(k.url);
        std::string_view url_text = url ? field_text(*url, "url", &ctx) : std::string_view();
        extinf_to(*ch, out, &ctx);
        out.write(kLineEnd);
        out.write(url_text);
        out.write(kLineEnd);
    }
}

void write_level(const Value& ref, OutputSink& out, WriteContext& ctx) {
    if (const Map* m = ref.map()) {
        for (const Entry& e : *m) {
            if (e.key == kChannelsKey) {
                if (const List* l = e.value.list()) {
                    write_channels(*l, out, ctx);
                } else if (!e.value.is_null()) {
                    throw SaveError("cannot write the channels of " + ctx.level() + " as M3U: they are " +
                                    kind_name(e.value.kind()) + ", not a list");
                }
                continue;
            }
            ctx.path.push_back(e.key.view());
            write_level(e.value, out, ctx);
            ctx.path.pop_back();
        }
    } else if (const List* l = ref.list()) {
        write_channels(*l, out, ctx);
    }
}

}  // namespace

std::string channel_to_extinf(const Map& ch) {
    StringSink s;
    extinf_to(ch, s, nullptr);
    return s.text();
}

void write_m3u_recursive(const Value& ref, OutputSink& out) {
    WriteContext ctx;
    write_level(ref, out, ctx);
}

// ===========================================================================
// JSON writing

namespace {

// Bytes a JSON string must escape: the quote, the backslash, controls.
struct EscapeTable {
    std::array<bool, 256> esc{};
    EscapeTable() {
        for (int c = 0; c < 0x20; ++c) esc[static_cast<std::size_t>(c)] = true;
        esc['"'] = esc['\\'] = true;
    }
};
const EscapeTable kEscapes;

// First byte in [p, e) that a JSON string must escape, or e.
const char* find_escape(const char* p, const char* e) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                   _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));  // x <= 0x1F
        int m = _mm_movemask_epi8(hit);
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    for (; p < e; ++p)
        if (kEscapes.esc[static_cast<unsigned char>(*p)]) return p;
    return e;
}

// Writes c's escape at d; returns the end.
char* put_escape(char* d, unsigned char c) {
    static const char* hex = "0123456789abcdef";
    *d++ = '\\';
    switch (c) {
    case '"': *d++ = '"'; break;
    case '\\': *d++ = '\\'; break;
    case '\b': *d++ = 'b'; break;
    case '\f': *d++ = 'f'; break;
    case '\n': *d++ = 'n'; break;
    case '\r': *d++ = 'r'; break;
    case '\t': *d++ = 't'; break;
    default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = hex[c >> 4];
        *d++ = hex[c & 15];
    }
    return d;
}

// The most bytes a string of n bytes can take quoted and escaped, plus the
// slack that put_json_string's block stores may run past its end.
constexpr std::size_t kStoreSlack = 16;
constexpr std::size_t quoted_bound(std::size_t n) { return 2 + 6 * n + kStoreSlack; }

#if defined(__SSE2__)
// Bytes of x that a JSON string must escape, as a bit mask.
inline unsigned escape_mask(__m128i x) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));  // x <= 0x1F
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

#endif

// Writes s quoted and escaped at d, which has room for quoted_bound(s.size()).
// Copies go in 16-byte blocks: a store may run up to kStoreSlack bytes past
// what it keeps, later bytes then overwrite the rest.
char* put_json_string(char* d, std::string_view s) {
    *d++ = '"';
    const char* p = s.data();
    const char* e = p + s.size();
#if defined(__SSE2__)
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
        unsigned m = escape_mask(x);
        if (!m) {
            p += 16;
            d += 16;
            continue;
        }
        unsigned k = static_cast<unsigned>(__builtin_ctz(m));
        p += k;
        d = put_escape(d + k, static_cast<unsigned char>(*p));
        ++p;
    }
    // A tail of 4 to 15 bytes: two overlapping loads cover it (and are
    // copied the same way) when it needs no escape.
    std::size_t left = static_cast<std::size_t>(e - p);
    if (left >= 8) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, e - 8, 8);
        if (!escape_mask(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)))) {
            std::memcpy(d, &lo, 8);
            std::memcpy(d + left - 8, &hi, 8);
            d += left;
            p = e;
        }
    } else if (left >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, e - 4, 4);
        if (!(escape_mask(_mm_cvtsi64_si128(static_cast<long long>(lo | std::uint64_t{hi} << 32))) & 0xFF)) {
            std::memcpy(d, &lo, 4);
            std::memcpy(d + left - 4, &hi, 4);
            d += left;
            p = e;
        }
    }
    // The rest (under 4 bytes, or a tail with an escape) byte by byte.
    for (; p < e; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (kEscapes.esc[c])
            d = put_escape(d, c);
        else
            *d++ = static_cast<char>(c);
    }
#else
    while (true) {
        const char* q = find_escape(p, e);
        std::memcpy(d, p, static_cast<std::size_t>(q - p));
        d += q - p;
        if (q == e) break;
        d = put_escape(d, static_cast<unsigned char>(*q));
        p = q + 1;
    }
#endif
    *d++ = '"';
    return d;
}

void write_json_string(std::string_view s, OutputSink& out) {
    if (char* d = out.room(quoted_bound(s.size()))) {
        out.advance_to(put_json_string(d, s));
        return;
    }
    // Longer than the buffer: in pieces.
    out.put('"');
    const char* p = s.data();
    const char* e = p + s.size();
    while (true) {
        const char* q = find_escape(p, e);
        out.write(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q == e) break;
        char esc[6];
        out.write(std::string_view(esc, static_cast<std::size_t>(put_escape(esc, static_cast<unsigned char>(*q)) - esc)));
        p = q + 1;
    }
    out.put('"');
}

// Writes the text of a String value, quoted and escaped, at d (room for
// quoted_bound). A Value's text may be read in whole 16-byte blocks (see
// Value::kTextReadSlack), so texts without escapes, nearly all of them, go
// in blocks with no per-byte tail.
char* put_value_text(char* d, std::string_view s) {
#if defined(__SSE2__)
    static_assert(Value::kTextReadSlack >= 15, "block loads need 15 readable bytes after a text");
    const char* p = s.data();
    const std::size_t n = s.size();
    d[0] = '"';
    for (std::size_t i = 0; i < n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1 + i), x);
        unsigned m = escape_mask(x);
        if (n - i < 16) m &= (1u << (n - i)) - 1;  // bytes past the end do not count
        if (m) return put_json_string(d, s);       // rare: start again the careful way
    }
    d[1 + n] = '"';
    return d + n + 2;
#else
    return put_json_string(d, s);
#endif
}

// Bytes of a text, number, true/false or null as JSON at most; 0 for
// mappings and sequences.
std::size_t scalar_bound(const Value& v) {
    switch (v.kind()) {
    case Kind::String: return quoted_bound(v.str().size());
    case Kind::Number: return v.number_text().size();
    case Kind::Null: return 4;
    case Kind::Bool: return 5;
    default: return 0;
    }
}

// Writes a scalar (scalar_bound(v) > 0) at d with room for its bound.
char* put_scalar(char* d, const Value& v) {
    switch (v.kind()) {
    case Kind::String: return put_value_text(d, v.str());
    case Kind::Number: {
        std::string_view t = v.number_text();
        std::memcpy(d, t.data(), t.size());
        return d + t.size();
    }
    case Kind::Null: std::memcpy(d, "null", 4); return d + 4;
    case Kind::Bool:
        if (v.as_bool()) {
            std::memcpy(d, "true", 4);
            return d + 4;
        }
        std::memcpy(d, "false", 5);
        return d + 5;
    default: return d;
    }
}

class JsonWriter {
public:
    explicit JsonWriter(OutputSink& out) : out_(out) {}

    void value(const Value& v, std::size_t depth) {
        switch (v.kind()) {
        case Kind::Null: out_.write("null"); break;
        case Kind::Bool: out_.write(v.as_bool() ? "true" : "false"); break;
        case Kind::Number: out_.write(v.number_text()); break;
        case Kind::String: write_json_string(v.str(), out_); break;
        case Kind::Map: {
            const Map& m = *v.map();
            if (m.empty()) {
                out_.write("{}");
                break;
            }
            out_.put('{');
            bool first = true;
            for (const Entry& e : m) {
                std::string_view lead = member_lead(e.key, depth + 1);
                if (first) lead.remove_prefix(1);  // no comma before the first
                first = false;
                // Texts and other scalars go straight into the buffer with
                // their lead: one bounds check instead of one per piece.
                if (std::size_t bound = scalar_bound(e.value)) {
                    if (char* d = out_.room(lead.size() + kStoreSlack + bound)) {
                        copy_lead(d, lead);
                        out_.advance_to(put_scalar(d + lead.size(), e.value));
                        continue;
                    }
                }
                out_.write(lead);
                value(e.value, depth + 1);
            }
            newline(depth);
            out_.put('}');
            break;
        }
        case Kind::List: {
            const List& l = *v.list();
            if (l.empty()) {
                out_.write("[]");
                break;
            }
            out_.put('[');
            const std::vector<Value>& items = l.items();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out_.put(',');
                newline(depth + 1);
                value(items[i], depth + 1);
            }
            newline(depth);
            out_.put(']');
            break;
        }
        }
    }

private:
    void newline(std::size_t depth) {
        // A line end followed by enough indentation for most depths.
        static const std::string run = std::string(kLineEnd) + std::string(4 * 64, ' ');
        std::size_t n = depth * 4;
        if (n <= run.size() - kLineEnd.size()) {
            out_.write(std::string_view(run.data(), kLineEnd.size() + n));
            return;
        }
        out_.write(kLineEnd);
        for (; n > 0; --n) out_.put(' ');
    }

    // What goes before a member's value: a comma, the line end, the
    // indentation and the quoted key with ": ". The same few keys repeat at
    // the same depths in every record, so each lead is made once.
    std::string_view member_lead(const Key& k, std::size_t depth) {
        std::size_t slot = ((reinterpret_cast<std::uintptr_t>(k.ptr()) >> 4) + depth * 31) % kNameSlots;
        NameSlot& s = names_[slot];
        if (s.key != k.ptr() || s.depth != depth) {
            StringSink tmp;
            tmp.put(',');
            tmp.write(kLineEnd);
            for (std::size_t i = 0; i < depth * 4; ++i) tmp.put(' ');
            write_json_string(k.view(), tmp);
            tmp.write(": ");
            s.text = tmp.text();
            s.len = s.text.size();
            s.text.append(kLeadPadding, ' ');  // see copy_lead
            s.key = k.ptr();
            s.depth = depth;
        }
        return std::string_view(s.text.data(), s.len);
    }

    // Copies a lead (which member_lead pads) in 16-byte blocks; d has room
    // for lead.size() + kStoreSlack bytes.
    static void copy_lead(char* d, std::string_view lead) {
#if defined(__SSE2__)
        for (std::size_t i = 0; i < lead.size(); i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead.data() + i)));
#else
        std::memcpy(d, lead.data(), lead.size());
#endif
    }
    static constexpr std::size_t kLeadPadding = 16;

    static constexpr std::size_t kNameSlots = 256;
    struct NameSlot {
        const std::string* key = nullptr;
        std::size_t depth = 0;
        std::size_t len = 0;  // of the lead; text holds padding after it
        std::string text;
    };
    OutputSink& out_;
    std::array<NameSlot, kNameSlots> names_{};
};

}  // namespace

void print_json_data(const Value& value, OutputSink& out) { JsonWriter(out).value(value, 0); }

std::string to_json_text(const Value& value) {
    StringSink s;
    print_json_data(value, s);
    return s.text();
}

// ===========================================================================
// Atomic saves

namespace {

template <typename Body>
void save_atomically(const std::string& file_path, Body body) {
    QSaveFile f(QString::fromStdString(file_path));
    if (QFileInfo(f.fileName()).isDir()) throw SaveError("Cannot save " + in_quotes(file_path) + ": it is a folder");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw SaveError("Cannot save " + in_quotes(file_path) + ": " + f.errorString().toStdString());
    try {
        DeviceSink sink(f, 1 << 20);
        body(sink);
        sink.flush();
    } catch (const SaveError& e) {
        f.cancelWriting();
        throw SaveError("Cannot save " + in_quotes(file_path) + ": " + e.what());
    } catch (...) {
        f.cancelWriting();
        throw;
    }
    if (!f.commit()) throw SaveError("Cannot save " + in_quotes(file_path) + ": " + f.errorString().toStdString());
}

}  // namespace

void save_m3u(const Value& root, const std::string& file_path) {
    save_atomically(file_path, [&](OutputSink& out) {
        out.write("#EXTM3U");
        out.write(kLineEnd);
        write_m3u_recursive(root, out);
    });
}

void save_json(const Value& root, const std::string& file_path) {
    save_atomically(file_path, [&](OutputSink& out) { print_json_data(root, out); });
}

}  // namespace vestrel
