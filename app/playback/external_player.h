// SPDX-License-Identifier: GPL-3.0-or-later
// Playing a channel in the user's own player.
//
// The player is a command (a program, optionally followed by arguments of its
// own, split as QProcess::splitCommand splits: quotes group, no shell). The
// channel's address goes to it as one argument, after the player's own
// options; the User-Agent and referrer a playlist gives a channel in its
// #EXTVLCOPT lines go along in the form that player understands. The
// program is started detached and without a shell, so nothing in an address
// is ever interpreted.
#pragma once

#include "app/document/value.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vestrel {

// The players looked for when no command is set, in this order.
inline constexpr const char* kKnownPlayers[] = {"mpv", "vlc", "celluloid", "xdg-open"};

// The HTTP options a channel's lossless record carries for its stream.
struct StreamHeaders {
    QString user_agent;  // #EXTVLCOPT:http-user-agent=...
    QString referrer;    // #EXTVLCOPT:http-referrer=... (or the http-referer spelling)
};
StreamHeaders stream_headers(const Map& record);

// The record's address ("url"), empty when it has none.
QString channel_address(const Map& record);

// The first of kKnownPlayers found on PATH, as a full path; empty when none.
// find stands in for QStandardPaths::findExecutable (tests).
QString find_known_player(const std::function<QString(const QString&)>& find = {});

// Which command-line family a program belongs to, by its file name.
enum class PlayerKind { Mpv, Vlc, Celluloid, Other };
PlayerKind player_kind(const QString& program);

struct PlayerCommand {
    QString program;
    QStringList arguments;
    QString error;  // why there is no command to start (then program is empty)
    bool ok() const { return error.isEmpty() && !program.isEmpty(); }
};

// The command line that plays address with headers in the player command.
PlayerCommand player_command(const QString& command, const QString& address, const StreamHeaders& headers = {});
// ... for a channel record.
PlayerCommand player_command(const QString& command, const Map& record);

// Starts cmd detached, without a shell. False with the reason in error when
// the program could not be started.
bool start_player(const PlayerCommand& cmd, QString* error = nullptr);

}  // namespace vestrel
