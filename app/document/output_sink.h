// SPDX-License-Identifier: GPL-3.0-or-later
// Buffered output for the playlist writers, into a string or an open device.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class QIODevice;

namespace vestrel {

// Line end of written files: the platform's separator.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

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
    explicit DeviceSink(QIODevice& device, std::size_t buffer_size = 1 << 16)
        : OutputSink(buffer_size), device_(device) {}
    ~DeviceSink() override;

protected:
    void write_out(const char* data, std::size_t n) override;

private:
    QIODevice& device_;
};

}  // namespace vestrel
