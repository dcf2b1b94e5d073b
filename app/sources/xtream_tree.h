// SPDX-License-Identifier: GPL-3.0-or-later
// Xtream Codes panels' answers (player_api.php) read into the playlist tree:
// the account check, and the live categories and streams as groups and
// channel records. Panels differ in how they write the same things (auth as
// 1, "1" or true; numbers as text; an expiry of 0, "" or null for none): each
// value is read in every form seen. Movies and series are not read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

#include "app/document/value.h"
#include "app/sources/source.h"

namespace vestrel {

// In a channel record read from an Xtream account: the panel's stream id
// (integer), which a refresh matches channels by.
inline constexpr std::string_view kXtreamStreamIdKey = "_xtream_stream_id";

struct XtreamAccountInfo {
    QStringList output_formats;       // allowed_output_formats, as given
    std::optional<QDateTime> expiry;  // none: no expiry
    QString status;                   // "Active", ...
};

// The account part of the answer to player_api.php with the user name and
// password only. Throws SourceError giving the reason when the account is
// wrong, disabled, banned or expired (now: the time to compare the expiry
// with).
XtreamAccountInfo check_xtream_account(const QByteArray& answer, const QDateTime& now);

// The extension of live stream addresses: "ts" when the account allows it
// (or names no formats), else "m3u8".
QString xtream_live_extension(const QStringList& output_formats);

// The tree of the live categories and streams (the answers to
// get_live_categories and get_live_streams): a group per category, nested
// by parent_id where the panel gives one, named by category_name; streams of
// no known category at the root. Throws SourceError when an answer is not
// the list it should be.
MapRef xtream_live_tree(const XtreamAccount& account, const QString& extension, const QByteArray& categories,
                        const QByteArray& streams);

// A panel's value as text: strings as they are, numbers without a fraction
// as integers, booleans as "1" / "0", null as empty.
QString xtream_text(const QJsonValue& v);
// A panel's yes/no: 1, "1", true, "true" are yes.
bool xtream_flag(const QJsonValue& v);

}  // namespace vestrel
