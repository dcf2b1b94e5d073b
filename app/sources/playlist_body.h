// SPDX-License-Identifier: GPL-3.0-or-later
// The body of an answer, read into a playlist tree while it arrives: gzip is
// undone when the bytes start with its magic (lists served as .gz without a
// Content-Encoding), the text is taken for M3U or JSON as a file would be,
// and anything else (an HTML page, a login form, an empty answer) is an
// error naming what came. M3U is parsed piece by piece as it comes; a JSON
// body is held once, then parsed.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/document/file_options.h"
#include "app/document/value.h"

namespace vestrel {

class PlaylistBody {
public:
    // what: the address as messages show it (passwords masked); the
    // caller puts it in front of the errors. size_cap: the most bytes of
    // text taken (after gzip is undone).
    PlaylistBody(QString what, const FileOptions& options, std::uint64_t size_cap);
    ~PlaylistBody();
    PlaylistBody(const PlaylistBody&) = delete;
    PlaylistBody& operator=(const PlaylistBody&) = delete;

    // What the server said about the body, for the messages.
    void set_answer(int http_status, const QString& content_type);

    // Throw SourceError (FileError's text for invalid UTF-8 or JSON).
    void feed(const char* data, std::size_t n);
    MapRef finish();

    // Bytes of text taken so far (after gzip).
    std::uint64_t text_bytes() const { return text_bytes_; }

private:
    enum class Form { Unknown, M3u, Json };
    void take_text(const char* data, std::size_t n);
    void decide(bool at_end);
    [[noreturn]] void not_a_playlist(const std::string& what_came) const;
    std::string answer_text() const;

    struct Gunzip;
    QString what_;
    FileOptions options_;
    std::uint64_t cap_;
    int status_ = 0;
    QString content_type_;

    bool magic_checked_ = false;
    std::string magic_;  // the first bytes, until gzip is decided
    std::unique_ptr<Gunzip> gunzip_;

    Form form_ = Form::Unknown;
    std::string head_;  // text held until its form is known
    std::string json_;  // a JSON body, held whole
    struct M3u;
    std::unique_ptr<M3u> m3u_;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace vestrel
