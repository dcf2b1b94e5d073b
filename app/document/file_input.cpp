#include "app/document/file_input.h"

#include <QFileInfo>
#include <QString>

#include <cstdint>

#include "app/document/file_errors.h"

namespace vestrel::file_input {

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

InputFile::InputFile(const std::string& path) : path_(path), file_(QString::fromStdString(path)) {
    QFileInfo info(file_);
    if (info.isDir()) throw FileError(in_quotes(path) + " is a folder, not a file");
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError("cannot open " + in_quotes(path) + ": " + file_.errorString().toStdString());
    size_hint_ = static_cast<std::size_t>(std::max<qint64>(file_.size(), 0));
}

bool InputFile::read_some(ReadBuffer& buf, std::size_t max) {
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

void InputFile::rewind() {
    if (!file_.seek(0)) throw FileError("cannot read " + in_quotes(path_) + ": " + file_.errorString().toStdString());
    eof_ = false;
}

void InputFile::read_all(ReadBuffer& buf) {
    buf.reserve(std::max(size_hint_, buf.len) + 1);
    // Fill the room the size made, then grow only if the file has grown:
    // asking for more than the room at the end would copy the whole text
    // into a buffer half as large again.
    while (true) {
        const std::size_t room = buf.cap - buf.len - simdjson::SIMDJSON_PADDING;
        if (!read_some(buf, room ? room : std::size_t(1) << 20)) break;
    }
}

}  // namespace vestrel::file_input
