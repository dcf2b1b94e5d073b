// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sources/playlist_body.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/document/file_errors.h"
#include "app/document/json_reader.h"
#include "app/document/m3u_reader.h"
#include "app/sources/source.h"

namespace vestrel {

namespace {

// Bytes enter through feed(), or through room() and commit(), and the first two decide whether
// they pass through Gunzip. The resulting text is counted against the size cap, then held in head_
// until decide() picks M3U or JSON from its first non-blank character or throws. From then on it
// goes to the M3U reader or gathers in json_, and finish() turns either into the tree.
// set_answer() should come before the bytes, because decide() consults the content type and the
// error messages quote the answer. FileError from the readers leaves as SourceError.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

struct PlaylistBody::M3u {
    M3uFeed feed;
    M3u(std::string what, const FileOptions& options, M3uFeedPieces pieces) : feed(std::move(what), options, pieces) {}
};

// Streams of gzip members, one after the other as gzip itself allows. The
// text is unpacked into the room its taker gives.
struct PlaylistBody::Gunzip {
    static constexpr std::size_t kOut = 256 << 10;
    z_stream z{};
    bool ended = false;  // the last member so far is complete

    Gunzip() {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its
        // own zlib wrapper.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw SourceError("cannot start gzip decompression");
    }
    ~Gunzip() { inflateEnd(&z); }

    template <typename Room, typename Commit>
    void feed(const char* data, std::size_t n, Room&& room, Commit&& commit) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        // Text that did not fit the room stays in zlib's state for the next round. None is lost
        // when the input runs out, since the gzip trailer is consumed only after all the member's
        // text is out.
        while (z.avail_in > 0) {
            if (ended) {
                // Another member follows; padding of zeros after the last is
                // what some servers send, and is no data.
                if (std::all_of(z.next_in, z.next_in + z.avail_in, [](Bytef b) { return b == 0; })) return;
                // Without the reset, inflate would keep reporting the end of the finished member
                // and never read the next one.
                inflateReset(&z);
                ended = false;
            }
            char* out = room(kOut);
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = static_cast<uInt>(kOut);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t got = kOut - z.avail_out;
            // Text is handed on before rc is examined, so whatever was unpacked ahead of damage
            // still counts, and the size limit can stop the loop here.
            commit(out, got);
            if (rc == Z_STREAM_END) {
                ended = true;
                continue;
            }
            if (rc == Z_BUF_ERROR && got == 0) break;
            if (rc != Z_OK)
                throw SourceError(std::string("the gzip-compressed answer is damaged (") +
                                  (z.msg ? z.msg : "bad data") + ")");
        }
    }
};

PlaylistBody::PlaylistBody(QString what, const FileOptions& options, std::uint64_t size_cap, M3uFeedPieces pieces)
    : what_(std::move(what)), options_(options), cap_(size_cap), pieces_(pieces) {}

// Defined here because unique_ptr needs the complete Gunzip and M3u types to delete them.
PlaylistBody::~PlaylistBody() = default;

void PlaylistBody::set_answer(int http_status, const QString& content_type) {
    status_ = http_status;
    content_type_ = content_type;
}

std::string PlaylistBody::answer_text() const {
    std::string s = "HTTP " + std::to_string(status_);
    const QString type = content_type_.section(';', 0, 0).trimmed();
    s += ", " + (type.isEmpty() ? std::string("no content type") : type.toStdString());
    return s;
}

void PlaylistBody::not_a_playlist(const std::string& what_came) const {
    throw SourceError("the server answered with " + what_came + " (" + answer_text() + ") instead of a playlist");
}

void PlaylistBody::feed(const char* data, std::size_t n) {
    if (n == 0) return;
    if (!magic_checked_) {
        // The two magic bytes may arrive in separate calls, so the start is gathered first. Once
        // decided, magic_ already contains this call's data and is fed again as a whole;
        // magic_checked_ is set before that so the inner call takes the other path.
        magic_.append(data, n);
        if (magic_.size() < 2) return;
        magic_checked_ = true;
        if (static_cast<unsigned char>(magic_[0]) == 0x1f && static_cast<unsigned char>(magic_[1]) == 0x8b)
            gunzip_ = std::make_unique<Gunzip>();
        std::string first;
        first.swap(magic_);
        feed(first.data(), first.size());
        return;
    }
    if (gunzip_)
        gunzip_->feed(
            data, n, [this](std::size_t k) { return text_room(k); },
            [this](char* room, std::size_t k) { text_commit(room, k); });
    else take_text(data, n);
}

char* PlaylistBody::room(std::size_t n) {
    // commit() tests the same condition, and nothing changes it between the two calls, so the
    // bytes are collected from where they were written.
    if (magic_checked_ && !gunzip_ && form_ == Form::M3u) return m3u_->feed.room(n);
    if (staging_.size() < n) staging_.resize(n);
    return staging_.data();
}

void PlaylistBody::commit(std::size_t n) {
    if (n == 0) return;
    if (magic_checked_ && !gunzip_ && form_ == Form::M3u) return text_commit(nullptr, n);
    feed(staging_.data(), n);
}

char* PlaylistBody::text_room(std::size_t n) {
    // The answer can change between rounds: the first unpacked block lands in unpacked_, and once
    // decide() finds M3U the next one goes straight into the reader.
    if (form_ == Form::M3u) return m3u_->feed.room(n);
    if (unpacked_.size() < n) unpacked_.resize(n);
    return unpacked_.data();
}

// room: where the n bytes were written (text_room's answer, or the reader's
// own room).
void PlaylistBody::text_commit(char* room, std::size_t n) {
    if (n == 0) return;
    if (form_ != Form::M3u) return take_text(room, n);
    count_text(n);
    try {
        m3u_->feed.add(n);
    } catch (const FileError& e) {
        throw SourceError(e.what());
    }
}

void PlaylistBody::count_text(std::size_t n) {
    // Counting comes before storing or parsing. Exactly cap_ bytes pass and one more throws; a
    // small gzip body that unpacks hugely is stopped within one kOut block of the cap.
    text_bytes_ += n;
    if (text_bytes_ > cap_)
        throw SourceError("the playlist is bigger than the size limit of " + byte_size_text(cap_) +
                          " (more than that was sent)");
}

void PlaylistBody::take_text(const char* data, std::size_t n) {
    count_text(n);
    try {
        switch (form_) {
        case Form::Unknown:
            head_.append(data, n);
            decide(false);
            break;
        case Form::M3u: m3u_->feed.feed(std::string_view(data, n)); break;
        case Form::Json: json_.append(data, n); break;
        }
    } catch (const FileError& e) {
        throw SourceError(e.what());
    }
}

void PlaylistBody::decide(bool at_end) {
    // The mark and blanks are skipped only for the decision; head_ is passed on whole. A mark cut
    // after two bytes does not match, but the 64-byte wait below holds the decision until more
    // text comes.
    std::size_t i = head_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head_.size() && is_space(static_cast<unsigned char>(head_[i]))) ++i;
    if (i >= head_.size()) {
        if (at_end) not_a_playlist(head_.empty() ? "an empty answer" : "an answer of white space only");
        return;
    }
    const char c = head_[i];
    if (c == '{') {
        form_ = Form::Json;
        json_.swap(head_);
        return;
    }
    if (c == '#') {
        form_ = Form::M3u;
        m3u_ = std::make_unique<M3u>("the answer", options_, pieces_);
        std::string held;
        held.swap(head_);
        m3u_->feed.feed(held);
        return;
    }
    const QString type = content_type_.section(';', 0, 0).trimmed().toLower();
    // Enough of the start to tell a page from a document.
    if (!at_end && head_.size() - i < 64) return;
    const std::string start = head_.substr(i, 64);
    std::string lower = start;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // An html content type is enough here, but text opening with "{" or "#" was already accepted
    // whatever its type. The search for "<html" catches pages that open with a comment or an XML
    // declaration.
    if (type.contains("html") || lower.rfind("<!doctype html", 0) == 0 || lower.rfind("<html", 0) == 0 ||
        (c == '<' && lower.find("<html") != std::string::npos))
        not_a_playlist("an HTML page");
    if (c == '<') not_a_playlist(lower.rfind("<?xml", 0) == 0 ? "an XML document" : "markup");
    if (c == '[') not_a_playlist("a JSON list");
    std::string shown;
    for (char ch : start) {
        if (ch == '\n' || ch == '\r') break;
        // Cutting at the first line break and replacing control characters keeps the quoted start
        // on one line of the message.
        shown += (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) == 0x7f) ? '?' : ch;
    }
    not_a_playlist("text that is not a playlist, starting \"" +
                   mask_passwords(QString::fromStdString(shown)).toStdString() + "\"");
}

MapRef PlaylistBody::finish() {
    // A body of zero or one byte never reached the magic test, so it is taken as plain text now.
    if (!magic_checked_) {
        magic_checked_ = true;
        std::string first;
        first.swap(magic_);
        take_text(first.data(), first.size());
    }
    // Checked before the form is decided, so a cut-off gzip body is reported as such and not as an
    // empty answer.
    if (gunzip_ && !gunzip_->ended) throw SourceError("the gzip-compressed answer ends before its end");
    // This either settles the form or throws, so only M3U and JSON remain below. Short text such
    // as "hello", still waiting for 64 bytes, is refused here.
    if (form_ == Form::Unknown) decide(true);
    try {
        if (form_ == Form::M3u) return m3u_->feed.finish();
        std::string text;
        text.swap(json_);
        Value v = parse_json_text(text);
        if (!v.is_map()) not_a_playlist("JSON that is not a playlist");
        return v.map_ref();
    } catch (const FileError& e) {
        throw SourceError(e.what());
    }
}

}  // namespace vestrel
