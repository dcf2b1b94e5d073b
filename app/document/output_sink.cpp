// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/output_sink.h"

#include <QIODevice>
#include <QString>

#include <algorithm>

#include "app/document/file_errors.h"

namespace vestrel {

// The buffer holds at least 64 bytes even for a buffer_size of 0, because put() flushes a full
// buffer and then stores its byte without checking for room again.
OutputSink::OutputSink(std::size_t buffer_size)
    : buf_(new char[std::max<std::size_t>(buffer_size, 64)]),
      pos_(buf_.get()),
      end_(buf_.get() + std::max<std::size_t>(buffer_size, 64)) {}

OutputSink::~OutputSink() = default;

void OutputSink::flush_buffer() {
    std::size_t n = static_cast<std::size_t>(pos_ - buf_.get());
    // Reset before write_out, so if that throws, the bytes are dropped and a later flush does not
    // send them twice.
    pos_ = buf_.get();
    if (n) write_out(buf_.get(), n);
}

void OutputSink::flush() { flush_buffer(); }

void OutputSink::write_slow(std::string_view s) {
    flush_buffer();
    // The buffer is empty here: with 64 bytes, a text of 63 is copied and one of 64 goes straight
    // out.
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
        // The device may take fewer bytes than offered.
        qint64 w = device_.write(data, static_cast<qint64>(n));
        if (w <= 0) throw SaveError("cannot write: " + device_.errorString().toStdString());
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace vestrel
