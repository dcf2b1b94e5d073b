// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sources/source.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cstdio>
#include <cstring>

namespace vestrel {

namespace {

const QString kXtreamHttps = QStringLiteral("xtream+https");
const QString kXtreamHttp = QStringLiteral("xtream+http");

QString scheme_of(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch m = scheme.match(text.trimmed());
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

// The address without user info: credentials travel in the request (basic
// authentication) or in the Xtream query, never in what is shown or kept.
QUrl without_user_info(QUrl url) {
    url.setUserInfo(QString());
    return url;
}

}  // namespace

bool Source::is_address(const QString& text) {
    const QString s = scheme_of(text);
    return s == "http" || s == "https" || s == kXtreamHttp || s == kXtreamHttps;
}

Source Source::file(const QString& path) {
    Source s;
    s.kind_ = Kind::File;
    s.file_path_ = path;
    return s;
}

Source Source::http(const QUrl& url) {
    Source s;
    s.kind_ = Kind::Http;
    s.url_ = url;
    return s;
}

Source Source::xtream(const XtreamAccount& account) {
    Source s;
    s.kind_ = Kind::Xtream;
    s.account_ = account;
    s.account_.server = without_user_info(account.server);
    return s;
}

Source Source::parse(const QString& text, const QProcessEnvironment& env) {
    const QString trimmed = text.trimmed();
    const QString scheme = scheme_of(trimmed);
    if (scheme.isEmpty() || scheme == "file") {
        if (scheme == "file") return file(QUrl(trimmed).toLocalFile());
        return file(text);
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw SourceError(
            "\"" + mask_passwords(trimmed).toStdString() + "\" is not a valid address" +
            (url.isValid() ? std::string(": it names no server") : ": " + url.errorString().toStdString()));
    if (scheme == "http" || scheme == "https") return http(url);
    if (scheme == kXtreamHttp || scheme == kXtreamHttps) {
        XtreamAccount account;
        account.user = url.userName(QUrl::FullyDecoded);
        account.password = url.password(QUrl::FullyDecoded);
        if (account.user.isEmpty())
            throw SourceError("the Xtream address \"" + mask_passwords(trimmed).toStdString() +
                              "\" names no user: write it as " + scheme.toStdString() + "://USER:PASSWORD@HOST[:PORT]");
        if (account.password.isEmpty()) account.password = env.value(kXtreamPasswordVariable);
        if (account.password.isEmpty())
            throw SourceError("the Xtream address \"" + mask_passwords(trimmed).toStdString() +
                              "\" carries no password, and " + kXtreamPasswordVariable + " is not set");
        QUrl server = url;
        server.setScheme(scheme == kXtreamHttps ? "https" : "http");
        server.setQuery(QString());
        server.setFragment(QString());
        // A path in front of player_api.php stays (panels behind a proxy);
        // a given player_api.php itself does not.
        QString path = server.path();
        if (path.endsWith("/player_api.php")) path.chop(int(std::strlen("player_api.php")));
        while (path.endsWith('/')) path.chop(1);
        server.setPath(path);
        account.server = server;
        return xtream(account);
    }
    throw SourceError("cannot open \"" + mask_passwords(trimmed).toStdString() + "\": the scheme \"" +
                      scheme.toStdString() + "\" is not supported (use http, https, xtream+http or xtream+https)");
}

QString Source::display() const {
    switch (kind_) {
    case Kind::File: return file_path_;
    case Kind::Http: return masked_url(url_);
    case Kind::Xtream: {
        QUrl u = account_.server;
        u.setScheme(u.scheme() == "https" ? kXtreamHttps : kXtreamHttp);
        u.setUserName(account_.user);
        if (!account_.password.isEmpty()) u.setPassword(QStringLiteral("***"));
        return u.toString();
    }
    }
    return {};
}

QString Source::remembered() const {
    switch (kind_) {
    case Kind::File: return file_path_;
    case Kind::Http: {
        QUrl u = url_;
        u.setPassword(QString());
        if (u.hasQuery()) {
            QUrlQuery q(u);
            const auto items = q.queryItems(QUrl::FullyEncoded);
            QUrlQuery kept;
            for (const auto& [k, v] : items) kept.addQueryItem(k, k.compare("password", Qt::CaseInsensitive) ? v : "");
            u.setQuery(kept);
        }
        return u.toString();
    }
    case Kind::Xtream: {
        QUrl u = account_.server;
        u.setScheme(u.scheme() == "https" ? kXtreamHttps : kXtreamHttp);
        u.setUserName(account_.user);
        return u.toString();
    }
    }
    return {};
}

QString mask_passwords(const QString& text) {
    static const QRegularExpression user_info(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*):[^@/\\s]*@"));
    static const QRegularExpression query(QStringLiteral("([?&](?:password|pass|pwd)=)[^&\\s#\"']*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(user_info, QStringLiteral("\\1:***@"));
    out.replace(query, QStringLiteral("\\1***"));
    return out;
}

std::string byte_size_text(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[40];
    if (u == 0) std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(buf, sizeof buf, v == double(std::uint64_t(v)) ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

QString masked_url(const QUrl& url) { return mask_passwords(url.toString()); }

}  // namespace vestrel
