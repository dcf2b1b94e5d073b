// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/emw_file_utils.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "app/document/file_input.h"

namespace vestrel {

using file_input::in_quotes;
using file_input::InputFile;
using file_input::kBom;
using file_input::kChunk;
using file_input::ReadBuffer;
using file_input::space_at;
using file_input::strip;

// ===========================================================================
// Reading

MapRef load_file(const std::string& file_path, bool is_new) { return load_file(file_path, is_new, FileOptions{}); }

MapRef load_file(const std::string& file_path, bool is_new, const FileOptions& options) {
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
            file_input::MappedFile mapped(in);
            if (mapped.ok()) {
                return mapped.with_guard([&] {
                    const std::string_view all = mapped.view();
                    const std::string_view body = strip(all.substr(std::min(first, all.size())));
                    const std::size_t start = static_cast<std::size_t>(body.data() - all.data());
                    return file_input::parse_json_padded(
                               mapped.data() + start, body.size(), mapped.capacity() - start, in_quotes(file_path), all,
                               start, file_input::InputRelease{file_path, file_input::kJsonReleaseStep, &mapped},
                               options.record_room)
                        .map_ref();
                });
            }
            in.read_all(buf);
            std::string_view all = buf.view();
            std::string_view body = strip(all.substr(first));
            std::size_t start = static_cast<std::size_t>(body.data() - all.data());
            return file_input::parse_json_padded(buf.data.get() + start, body.size(), buf.cap - start,
                                                 in_quotes(file_path), all, start, file_input::InputRelease{file_path},
                                                 options.record_room)
                .map_ref();
        }
        return file_input::parse_m3u_stream(in, buf, buf.view().substr(0, 3) == kBom ? 3 : 0, options);
    } catch (const FileError& e) {
        throw LoadError(std::string("Error loading file: ") + e.what());
    } catch (const std::bad_alloc&) {
        throw LoadError("Error loading file: not enough memory to read " + in_quotes(file_path));
    }
}

// ===========================================================================
// Atomic saves

namespace {

namespace fs = std::filesystem;

// Why the save must not go to file_path, or nothing when it may: a save
// replaces its target by renaming a new file over it, which would turn a
// device, a pipe or a socket (or a link to one) into a plain file, a disaster
// for /dev/null when running as root. A link to a plain file is written
// through (the link stays, its target gets the new content).
std::optional<std::string> unfit_target(const std::string& file_path) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(file_path, ec);
    if (ec || link.type() == fs::file_type::not_found) return std::nullopt;  // a new file
    const fs::file_status st = fs::status(file_path, ec);
    if (st.type() == fs::file_type::not_found) {
        std::error_code read_ec;
        const fs::path to = fs::read_symlink(file_path, read_ec);
        return "it is a link to " + (read_ec ? std::string("a file") : in_quotes(to.string())) +
               ", which does not exist";
    }
    if (ec) return std::nullopt;  // the open below says why
    switch (st.type()) {
    case fs::file_type::regular: return std::nullopt;
    case fs::file_type::directory: return std::string("it is a folder");
    case fs::file_type::character:
    case fs::file_type::block: return std::string("it is a device, not a file");
    case fs::file_type::fifo: return std::string("it is a pipe (FIFO), not a file");
    case fs::file_type::socket: return std::string("it is a socket, not a file");
    default: return std::string("it is not a regular file");
    }
}

template <typename Body>
void save_atomically(const std::string& file_path, Body body) {
    // Every failure reads "Cannot save {path}: {reason}"; callers that word
    // their own message take the reason alone.
    const std::string lead = "Cannot save " + in_quotes(file_path) + ": ";
    if (std::optional<std::string> why = unfit_target(file_path)) throw SaveError(lead, *why);
    QSaveFile f(QString::fromStdString(file_path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw SaveError(lead, f.errorString().toStdString());
    try {
        DeviceSink sink(f, 1 << 20);
        body(sink);
        sink.flush();
    } catch (const SaveError& e) {
        f.cancelWriting();
        throw SaveError(lead, e.what());
    } catch (...) {
        f.cancelWriting();
        throw;
    }
    // The writing may take a while: whatever took the target's place since
    // the check above is not replaced either.
    if (std::optional<std::string> why = unfit_target(file_path)) {
        f.cancelWriting();
        throw SaveError(lead, *why);
    }
    if (!f.commit()) throw SaveError(lead, f.errorString().toStdString());
}

}  // namespace

void save_m3u(const Value& root, const std::string& file_path) { save_m3u_with(root, file_path, FileOptions{false}); }

void save_bytes(std::string_view bytes, const std::string& file_path) {
    save_atomically(file_path, [&](OutputSink& out) { out.write(bytes); });
}

void save_m3u_with(const Value& root, const std::string& file_path, const FileOptions& options) {
    save_atomically(file_path, [&](OutputSink& out) {
        write_m3u_header(root, out, options);
        write_m3u_recursive(root, out, options);
    });
}

void save_json(const Value& root, const std::string& file_path) {
    save_atomically(file_path, [&](OutputSink& out) { print_json_data(root, out); });
}

}  // namespace vestrel
