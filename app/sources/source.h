// SPDX-License-Identifier: GPL-3.0-or-later
// Where a playlist comes from: a local file, an http(s) address, or an Xtream
// Codes account, parsed from what the user typed or passed on the command
// line, and shown with its password masked.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vestrel {

// A source that cannot be used or fetched; what() is one line for the user,
// its passwords masked.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The User-Agent sent when a source names none. Many providers answer only
// to the players their customers use and refuse unknown programs (or answer
// them with an HTML page); VLC's is the one they accept most widely.
inline constexpr const char* kDefaultUserAgent = "VLC/3.0.18 LibVLC/3.0.18";

// Read for an Xtream account whose address carries no password.
inline constexpr const char* kXtreamPasswordVariable = "VESTREL_XTREAM_PASSWORD";

struct XtreamAccount {
    QUrl server;  // scheme, host, port and any path in front of player_api.php; no user info
    QString user;
    QString password;
};

class Source {
public:
    enum class Kind { File, Http, Xtream };

    // text: a file path, an http:// or https:// address (user:password@ for
    // basic authentication), or xtream+https://USER:PASS@HOST[:PORT] (or
    // xtream+http://). An Xtream address without a password takes it from
    // VESTREL_XTREAM_PASSWORD in env. Throws SourceError.
    static Source parse(const QString& text, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    static Source file(const QString& path);
    static Source http(const QUrl& url);
    static Source xtream(const XtreamAccount& account);

    // True when text names an address rather than a file.
    static bool is_address(const QString& text);

    Kind kind() const { return kind_; }
    const QString& file_path() const { return file_path_; }
    const QUrl& url() const { return url_; }
    const XtreamAccount& account() const { return account_; }

    // The User-Agent sent for this source (kDefaultUserAgent unless set).
    QString user_agent() const { return user_agent_.isEmpty() ? QString(kDefaultUserAgent) : user_agent_; }
    void set_user_agent(const QString& agent) { user_agent_ = agent; }

    // For messages and logs: the address with every password as "***".
    QString display() const;
    // What the playlist remembers of its source: the address with no
    // password at all (the user name stays, to find the account again).
    QString remembered() const;

private:
    Kind kind_ = Kind::File;
    QString file_path_;
    QUrl url_;
    XtreamAccount account_;
    QString user_agent_;
};

// text with the password of every address in it masked: user:password@ and
// the values of password= query arguments become "***". For error texts
// that may quote an address (Qt's network errors do).
QString mask_passwords(const QString& text);

// "2 GiB", "1.5 MiB", "312 bytes".
std::string byte_size_text(std::uint64_t bytes);

// The address for a message: user info password and password= values masked.
QString masked_url(const QUrl& url);

}  // namespace vestrel
