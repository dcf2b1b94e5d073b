// SPDX-License-Identifier: GPL-3.0-or-later
// What the playlist readers share, and load_file with them: the input file
// and its buffer, white space as Python's str.strip() sees it, the pieces of
// their error messages, and the readers' entries over a file already opened.
// Internal to app/document: it brings in simdjson, which callers never see.
#pragma once

#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <simdjson.h>

#include "app/document/file_errors.h"
#include "app/document/file_options.h"
#include "app/document/value.h"

namespace vestrel::file_input {

// ---- Text -------------------------------------------------------------------
// Inline: the M3U reader strips every line with these.

// Python's str.isspace() set, which str.strip() removes.
inline bool is_ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// Length in bytes of the white-space character starting at p, or 0.
inline std::size_t space_at(const char* p, const char* end) {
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
inline std::size_t space_before(const char* begin, const char* p) {
    std::size_t n = static_cast<std::size_t>(p - begin);
    if (n == 0) return 0;
    unsigned char c = static_cast<unsigned char>(p[-1]);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    if (n >= 2 && space_at(p - 2, p) == 2) return 2;
    if (n >= 3 && space_at(p - 3, p) == 3) return 3;
    return 0;
}

inline std::string_view strip(std::string_view s) {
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

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- Error messages ---------------------------------------------------------

inline std::string in_quotes(const std::string& path) { return "\"" + path + "\""; }

// Byte offset and reason of the first invalid UTF-8 sequence in s (which is
// known to hold one).
std::pair<std::size_t, const char*> find_utf8_error(std::string_view s);

// 1-based line and column (in bytes) of offset in text; a line ends at LF,
// CR LF or CR.
std::pair<std::size_t, std::size_t> line_col(std::string_view text, std::size_t offset);

// "0x" and two lower-case hex digits.
std::string hex_byte(unsigned char b);

// ---- Input ------------------------------------------------------------------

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

// A file opened for reading; failures throw FileError naming the path.
class InputFile {
public:
    explicit InputFile(const std::string& path);

    // Appends up to max bytes to buf; returns false at the end of the file.
    bool read_some(ReadBuffer& buf, std::size_t max);
    // Appends the rest of the file to buf.
    void read_all(ReadBuffer& buf);

    // Reads from the start again.
    void rewind();

    bool eof() const { return eof_; }
    // The open file's descriptor, or -1.
    int handle() const { return file_.handle(); }
    const std::string& path() const { return path_; }
    // The file's size when it was opened.
    std::size_t size() const { return size_hint_; }

private:
    bool read_in_parts(char* dst, std::size_t pos, std::size_t n);
    void rewind_to(qint64 pos);

    // Each part of a read on several threads is at least this big.
    static constexpr std::size_t kReadPartFrom = 8u << 20;

    std::string path_;
    QFile file_;
    std::size_t size_hint_ = 0;
    bool eof_ = false;
};

// A whole file mapped into memory for the JSON reader, with the parser's
// padding after it: no copy of the text in fresh pages. Another program may
// cut the file short while it is mapped; reading the part that went would
// kill the program with SIGBUS, so reads go through with_guard(), which gives
// that part as zeros and then throws FileError ("changed while it was read").
// Empty (ok() false) where mapping is not possible: the caller reads instead.
class MappedFile {
public:
    explicit MappedFile(const InputFile& in);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return data_ != nullptr; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Readable bytes from data(): size() and the padding, at least.
    std::size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_, size_}; }

    // Runs read() with the guard over this mapping on this thread.
    template <typename Read>
    auto with_guard(Read&& read) -> decltype(read()) {
        Guard g(*this);
        try {
            if constexpr (std::is_void_v<decltype(read())>) {
                read();
                g.check();
            } else {
                auto r = read();
                g.check();
                return r;
            }
        } catch (const FileError&) {
            g.check();  // a cut file's zeros make the parser fail: say why
            throw;
        }
    }

    // While alive, a SIGBUS on this thread inside the mapping maps zeros
    // there and is noted instead of ending the program.
    class Guard {
    public:
        explicit Guard(const MappedFile& f);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // Throws FileError when the file went short under the reading.
        void check() const;

        const char* begin;
        const char* end;
        volatile bool faulted = false;

    private:
        const MappedFile& file_;
        Guard* outer_;
    };

private:
    std::string path_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;
};

// How much the readers ask for at a time.
inline constexpr std::size_t kChunk = 1 << 20;

// How often the JSON reader hands back the input it has read (see
// InputRelease).
inline constexpr std::size_t kJsonReleaseStep = 4u << 20;

// ---- The readers over an open file, for load_file, which has read the start
// to choose one ---------------------------------------------------------------

// Reads M3U from in, starting with what buf already holds (from offset skip).
// Defined in m3u_reader.cpp.
MapRef parse_m3u_stream(InputFile& in, ReadBuffer& buf, std::size_t skip, const FileOptions& options);

// How a big M3U file is spread over threads: pieces of about piece_bytes,
// threads of them at a time.
struct M3uPieces {
    unsigned threads = 1;
    std::size_t piece_bytes = 0;
};
M3uPieces default_m3u_pieces();
// M3U files from this size on are read in pieces.
inline constexpr std::size_t kM3uPiecesFrom = 64u << 20;

// The reading of in, as parse_m3u_stream gives it, in pieces on several
// threads; record_room and lossless as in FileOptions. Defined in m3u_reader.cpp.
MapRef parse_m3u_in_pieces(InputFile& in, ReadBuffer& buf, std::size_t skip, const M3uPieces& how,
                           std::size_t record_room = 0, bool lossless = false);

// What the JSON reader may drop of its input as it goes: with a step, the
// caller no longer needs the text (its bytes read as zeros afterwards), and
// an error's line is counted in the file at path, read again.
struct InputRelease {
    std::string_view path;
    std::size_t step = kJsonReleaseStep;
    // The mapping the text lies in, if it does: what was handed back is then
    // read again from the file on the next touch, and threads reading it
    // guard themselves against the file being cut short.
    const MappedFile* mapped = nullptr;
};
inline constexpr InputRelease kKeepInput{std::string_view(), 0};

// Parses text (a view into a buffer with simdjson's padding after it).
// base is text's offset in the file, full the file's text, for positions.
// record_room as in FileOptions. Defined in json_reader.cpp.
Value parse_json_padded(const char* text, std::size_t len, std::size_t capacity, const std::string& what,
                        std::string_view full, std::size_t base, const InputRelease& release,
                        std::size_t record_room = 0);

// How a big JSON text is read on several threads: arrays of at least
// hollow_from bytes have their elements read in runs of about piece_bytes,
// threads of them at a time, and the rest of the document on its own. The
// text is first scanned in parts of at least scan_bytes.
struct JsonReadPieces {
    unsigned threads = 1;
    std::size_t piece_bytes = 0;
    std::size_t hollow_from = 0;
    std::size_t scan_bytes = 1u << 20;
};
JsonReadPieces default_json_read_pieces();
// JSON texts from this size on are read in pieces.
inline constexpr std::size_t kJsonReadPiecesFrom = 8u << 20;

// The value parse_json_padded gives for text, read in pieces, or nothing
// when the text is not one that splits (or holds an error anywhere: the
// caller then reads it whole, for the error and its place). Throws FileError
// only when the mapped file was cut short under the reading.
std::optional<Value> parse_json_in_pieces(const char* text, std::size_t len, const InputRelease& release,
                                          std::size_t record_room, const JsonReadPieces& how);

}  // namespace vestrel::file_input
