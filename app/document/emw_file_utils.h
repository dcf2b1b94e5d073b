// Playlist files: reading M3U and JSON into the playlist tree, and writing
// the tree back as M3U or JSON.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "value.h"

class QIODevice;

namespace vestrel {

// Line end of written files: the platform's separator.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// What load_file() throws; what() is the whole "Error loading file: {e}".
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or decoded, or JSON that does not parse;
// what() says what and where (path, byte offset, line).
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A tree the writers cannot put into the file (e.g. a list where a channel's
// text field should be), or a failing output. what() says what and where.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Buffered output for the writers. Subclasses take the bytes in large blocks.
class OutputSink {
public:
    explicit OutputSink(std::size_t buffer_size = 1 << 16);
    virtual ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void write(std::string_view s) {
        if (s.size() <= static_cast<std::size_t>(end_ - pos_)) {
            if (!s.empty()) std::memcpy(pos_, s.data(), s.size());
            pos_ += s.size();
        } else {
            write_slow(s);
        }
    }
    void put(char c) {
        if (pos_ == end_) flush_buffer();
        *pos_++ = c;
    }
    // Hands everything buffered to the subclass.
    void flush();

    // Direct access for writers that put many small pieces: room(n) makes
    // room for n bytes (flushing first if needed) and returns where they go,
    // or nullptr when n exceeds the buffer; advance_to(p) then takes the
    // bytes written up to p (p at most room's result + n).
    char* room(std::size_t n) {
        if (n <= static_cast<std::size_t>(end_ - pos_)) return pos_;
        return room_slow(n);
    }
    void advance_to(char* p) noexcept { pos_ = p; }

protected:
    virtual void write_out(const char* data, std::size_t n) = 0;

private:
    void write_slow(std::string_view s);
    char* room_slow(std::size_t n);
    void flush_buffer();
    std::unique_ptr<char[]> buf_;
    char* pos_;
    char* end_;
};

// Collects the output in a string.
class StringSink : public OutputSink {
public:
    StringSink() = default;
    // Everything written so far.
    const std::string& text() {
        flush();
        return text_;
    }

protected:
    void write_out(const char* data, std::size_t n) override { text_.append(data, n); }

private:
    std::string text_;
};

// Writes to an open QIODevice; a failed write throws SaveError.
class DeviceSink : public OutputSink {
public:
    // Call flush() when done: the destructor does not write (it cannot report).
    explicit DeviceSink(QIODevice& device, std::size_t buffer_size = 1 << 16) : OutputSink(buffer_size), device_(device) {}
    ~DeviceSink() override;

protected:
    void write_out(const char* data, std::size_t n) override;

private:
    QIODevice& device_;
};

// --- Reading -----------------------------------------------------------------

// The root group level of the playlist at file_path. An empty mapping when
// is_new is set or nothing exists there. JSON when the first character other
// than white space (after an optional byte-order mark) is "{", else M3U.
// Throws LoadError.
MapRef load_file(const std::string& file_path, bool is_new);

// The root group level built from an M3U file. Throws FileError when the file
// cannot be opened or is not UTF-8.
MapRef parse_m3u_to_dict(const std::string& file_path);

// The same reader over text in memory. Throws FileError for invalid UTF-8.
MapRef parse_m3u_text(std::string_view text);

// Plain JSON reading: the file's value, whatever its kind, keys in file order
// (a key given twice keeps its first place and its later value). Throws FileError.
Value read_json_file(const std::string& file_path);

// The same over text in memory. Throws FileError.
Value parse_json_text(std::string_view text);

// --- Writing -----------------------------------------------------------------

// The "#EXTINF:" line of one channel record, without a line end. Throws
// SaveError for a field that holds a mapping or a sequence.
std::string channel_to_extinf(const Map& ch);

// Writes the two lines of every channel below ref, depth first in key order
// (no header). Throws SaveError for values it cannot write.
void write_m3u_recursive(const Value& ref, OutputSink& out);

// Writes value in the JSON layout: 4-space indent, ": ", no final line end.
void print_json_data(const Value& value, OutputSink& out);
std::string to_json_text(const Value& value);

// Whole-playlist saves. The file is replaced atomically: a failure leaves any
// old file as it was and throws SaveError with a message for the user.
void save_m3u(const Value& root, const std::string& file_path);
void save_json(const Value& root, const std::string& file_path);

// The group name that an M3U title component equal to the reserved channel
// key is stored under, so that it can never be taken for a level's channels.
inline constexpr std::string_view kEscapedChannelsGroup = "_channels_";

}  // namespace vestrel
