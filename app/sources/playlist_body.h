// SPDX-License-Identifier: GPL-3.0-or-later
// The body of an answer, read into a playlist tree while it arrives: gzip is
// undone when the bytes start with its magic (lists served as .gz without a
// Content-Encoding), the text is taken for M3U or JSON as a file would be,
// and anything else (an HTML page, a login form, an empty answer) is an
// error naming what came. M3U is parsed on threads while it comes (see
// M3uFeed); a JSON body is held once, then parsed.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/document/file_options.h"
#include "app/document/m3u_reader.h"
#include "app/document/value.h"

namespace vestrel {

class PlaylistBody {
public:
    // what: the address as messages show it (passwords masked); the
    // caller puts it in front of the errors. size_cap: the most bytes of
    // text taken (after gzip is undone). pieces: how M3U text is cut for
    // the reading threads.
    PlaylistBody(QString what, const FileOptions& options, std::uint64_t size_cap, M3uFeedPieces pieces = {});
    ~PlaylistBody();
    PlaylistBody(const PlaylistBody&) = delete;
    PlaylistBody& operator=(const PlaylistBody&) = delete;

    // What the server said about the body, for the messages.
    void set_answer(int http_status, const QString& content_type);

    // Throw SourceError (FileError's text for invalid UTF-8 or JSON).
    void feed(const char* data, std::size_t n);
    // Room for n bytes of the body, to be written in place and then taken
    // with commit(): an M3U body that needs no unpacking goes straight into
    // the reader's piece, with no copy between. Valid until the next call.
    char* room(std::size_t n);
    void commit(std::size_t n);
    MapRef finish();

    // Bytes of text taken so far (after gzip).
    std::uint64_t text_bytes() const { return text_bytes_; }

private:
    enum class Form { Unknown, M3u, Json };
    void take_text(const char* data, std::size_t n);
    void count_text(std::size_t n);
    // Where unpacked text goes: the M3U reader's room once the form is
    // known, else a buffer of its own.
    char* text_room(std::size_t n);
    void text_commit(char* room, std::size_t n);
    void decide(bool at_end);
    [[noreturn]] void not_a_playlist(const std::string& what_came) const;
    std::string answer_text() const;

    struct Gunzip;
    QString what_;
    FileOptions options_;
    std::uint64_t cap_;
    M3uFeedPieces pieces_;
    int status_ = 0;
    QString content_type_;

    bool magic_checked_ = false;
    std::string magic_;  // the first bytes, until gzip is decided
    std::unique_ptr<Gunzip> gunzip_;
    std::string staging_;   // room for bytes that cannot go straight to the reader
    std::string unpacked_;  // gzip's text until its form is known

    Form form_ = Form::Unknown;
    std::string head_;  // text held until its form is known
    std::string json_;  // a JSON body, held whole
    struct M3u;
    std::unique_ptr<M3u> m3u_;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace vestrel
