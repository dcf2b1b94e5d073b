// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sources/remembered_source.h"

#include <QUrl>
#include <QUrlQuery>

namespace vestrel {

namespace {

bool is_password_key(const QString& key) { return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0; }

}  // namespace

bool remembered_needs_password(const QString& remembered) {
    if (!Source::is_address(remembered)) return false;
    const QUrl url(remembered.trimmed());
    if (url.scheme().startsWith(QLatin1String("xtream+"), Qt::CaseInsensitive)) return url.password().isEmpty();
    if (!url.userName().isEmpty() && url.password().isEmpty()) return true;
    const QUrlQuery query(url);
    for (const auto& [k, v] : query.queryItems(QUrl::FullyEncoded))
        if (is_password_key(k) && v.isEmpty()) return true;
    return false;
}

Source source_from_remembered(const QString& remembered, const QString& password, const QProcessEnvironment& env) {
    if (password.isEmpty() || !Source::is_address(remembered)) return Source::parse(remembered, env);
    QUrl url(remembered.trimmed());
    if (!url.userName().isEmpty() && url.password().isEmpty()) url.setPassword(password);
    if (!url.scheme().startsWith(QLatin1String("xtream+"), Qt::CaseInsensitive) && url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery filled;
        for (const auto& [k, v] : query.queryItems(QUrl::FullyEncoded))
            filled.addQueryItem(
                k, is_password_key(k) && v.isEmpty() ? QString::fromLatin1(QUrl::toPercentEncoding(password)) : v);
        url.setQuery(filled);
    }
    return Source::parse(url.toString(QUrl::FullyEncoded), env);
}

}  // namespace vestrel
