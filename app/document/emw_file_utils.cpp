#include "app/document/emw_file_utils.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <new>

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

template <typename Body>
void save_atomically(const std::string& file_path, Body body) {
    // Every failure reads "Cannot save {path}: {reason}"; callers that word
    // their own message take the reason alone.
    const std::string lead = "Cannot save " + in_quotes(file_path) + ": ";
    QSaveFile f(QString::fromStdString(file_path));
    if (QFileInfo(f.fileName()).isDir()) throw SaveError(lead, "it is a folder");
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
    if (!f.commit()) throw SaveError(lead, f.errorString().toStdString());
}

}  // namespace

void save_m3u(const Value& root, const std::string& file_path) { save_m3u_with(root, file_path, FileOptions{false}); }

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
