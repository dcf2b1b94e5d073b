// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/file_input.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

void InputFile::rewind() { rewind_to(0); }

void InputFile::rewind_to(qint64 pos) {
    if (!file_.seek(pos)) throw FileError("cannot read " + in_quotes(path_) + ": " + file_.errorString().toStdString());
    eof_ = false;
}

// Reads [pos, pos + n) of the file into dst on up to four threads; false when
// a part came up short or failed (the file changed, or cannot be read), which
// leaves it to the ordinary reading to redo and to word the error. Fresh
// memory is what a big read costs here: the kernel clears each page the copy
// touches, and spread over several cores that goes faster.
bool InputFile::read_in_parts(char* dst, std::size_t pos, std::size_t n) {
#if defined(__unix__)
    const int fd = file_.handle();
    if (fd < 0) return false;
    const std::size_t parts = std::min<std::size_t>({4, n / kReadPartFrom, std::thread::hardware_concurrency()});
    if (parts < 2) return false;
    std::vector<char> done(parts, 0);
    auto read_part = [&](std::size_t i) {
        std::size_t from = n * i / parts, to = n * (i + 1) / parts;
        while (from < to) {
            ssize_t got = ::pread(fd, dst + from, to - from, static_cast<off_t>(pos + from));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            from += static_cast<std::size_t>(got);
        }
        done[i] = 1;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    std::size_t i = 1;
    try {
        for (; i < parts; ++i) helpers.emplace_back(read_part, i);
    } catch (const std::system_error&) {
        // No more threads to be had: this one reads the rest.
    }
    read_part(0);
    for (std::size_t k = i; k < parts; ++k) read_part(k);
    for (std::thread& t : helpers) t.join();
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; }) &&
           file_.seek(static_cast<qint64>(pos + n));
#else
    (void)dst, (void)pos, (void)n;
    return false;
#endif
}

void InputFile::read_all(ReadBuffer& buf) {
    buf.reserve(std::max(size_hint_, buf.len) + 1);
    if (!eof_ && size_hint_ > buf.len) {
        const qint64 pos = file_.pos();
        if (pos >= 0 && static_cast<std::size_t>(pos) < size_hint_) {
            const std::size_t n = std::min(size_hint_ - static_cast<std::size_t>(pos),
                                           buf.cap - buf.len - 1 - simdjson::SIMDJSON_PADDING);
            if (n >= 2 * kReadPartFrom) {
                if (read_in_parts(buf.data.get() + buf.len, static_cast<std::size_t>(pos), n)) buf.len += n;
                else rewind_to(pos);
            }
        }
    }
    // Fill the room the size made, then grow only if the file has grown:
    // asking for more than the room at the end would copy the whole text
    // into a buffer half as large again.
    while (true) {
        const std::size_t room = buf.cap - buf.len - simdjson::SIMDJSON_PADDING;
        if (!read_some(buf, room ? room : std::size_t(1) << 20)) break;
    }
}

// ---- Mapped input ---------------------------------------------------------

#if defined(__unix__)

namespace {

thread_local MappedFile::Guard* t_guard = nullptr;
std::mutex g_handler_mutex;
int g_guards = 0;  // guards alive on every thread; the handler is in place while > 0
struct sigaction g_previous;
std::uintptr_t g_page = 4096;

// A fault inside this thread's guarded mapping: the file is shorter than when
// it was mapped. Zeros take the missing page's place (the parser then fails
// on them) and the guard notes it. Any other SIGBUS is the previous
// handler's: it is put back and the access, retried, meets it.
void on_sigbus(int sig, siginfo_t* info, void* context) {
    MappedFile::Guard* g = t_guard;
    const char* at = static_cast<const char*>(info->si_addr);
    if (g && at >= g->begin && at < g->end) {
        void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(g_page - 1));
        if (mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            g->faulted = true;
            return;
        }
    }
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    sigaction(SIGBUS, &g_previous, nullptr);
}

}  // namespace

MappedFile::MappedFile(const InputFile& in) : path_(in.path()) {
    const int fd = in.handle();
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The padding lies in zero pages of an anonymous mapping under the
    // file's: reading past a file's last page would be a SIGBUS.
    const std::size_t total = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
    void* base = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    // A big file is read in pieces that hand their pages back as they go:
    // mapping it all at once would hold the whole file.
    const int populate = size < kJsonReadPiecesFrom ? MAP_POPULATE : 0;
    if (mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | populate, fd, 0) == MAP_FAILED) {
        munmap(base, total);
        return;
    }
    data_ = static_cast<char*>(base);
    size_ = size;
    capacity_ = total;
    mapped_ = total;
}

MappedFile::~MappedFile() {
    if (data_) munmap(data_, mapped_);
}

MappedFile::Guard::Guard(const MappedFile& f) : begin(f.data_), end(f.data_ + f.mapped_), file_(f), outer_(t_guard) {
    {
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        if (g_guards++ == 0) {
            g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            struct sigaction sa {};
            sa.sa_sigaction = on_sigbus;
            sa.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGBUS, &sa, &g_previous);
        }
    }
    t_guard = this;
}

MappedFile::Guard::~Guard() {
    t_guard = outer_;
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    if (--g_guards == 0) sigaction(SIGBUS, &g_previous, nullptr);
}

void MappedFile::Guard::check() const {
    if (faulted)
        throw FileError("cannot read " + in_quotes(file_.path_) +
                        ": the file was cut short by another program while it was read");
}

#else

MappedFile::MappedFile(const InputFile& in) : path_(in.path()) {}
MappedFile::~MappedFile() = default;
MappedFile::Guard::Guard(const MappedFile& f) : begin(nullptr), end(nullptr), file_(f), outer_(nullptr) {}
MappedFile::Guard::~Guard() = default;
void MappedFile::Guard::check() const {}

#endif

}  // namespace vestrel::file_input
