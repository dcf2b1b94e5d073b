// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/playback/external_player.h"

#include "app/document/file_options.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vestrel {

namespace {

// User-visible reasons are translated like the widgets' texts.
struct ExternalPlayer {
    // Supplies a static tr() with its own translation context, as the functions here belong to no
    // QObject.
    Q_DECLARE_TR_FUNCTIONS(ExternalPlayer)
};

// Null and values that are not strings both give empty text, so the result of find() can be passed
// in unchecked.
QString text_of(const Value* v) {
    if (!v || !v->is_string()) return {};
    const std::string_view s = v->str();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

// Goes through the record's option lines and keeps the two HTTP options that player_command() can
// pass on. A missing entry, or one that is not a list, gives empty headers.
StreamHeaders stream_headers(const Map& record) {
    StreamHeaders h;
    const Value* options = record.find(kM3uOptionsKey);
    const List* lines = options ? options->list() : nullptr;
    if (!lines) return h;
    static const QString kPrefix = QStringLiteral("#EXTVLCOPT:");
    for (const Value& line : *lines) {
        const QString t = text_of(&line).trimmed();
        if (!t.startsWith(kPrefix, Qt::CaseInsensitive)) continue;
        const QString option = t.mid(kPrefix.size()).trimmed();
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        // Skips options without "=" and those with nothing before it.
        if (eq <= 0) continue;
        const QString key = option.left(eq).trimmed().toLower();
        // Only the first "=" splits, so a value may hold more of them: "http-user-agent=A=b" gives
        // "A=b".
        const QString value = option.mid(eq + 1).trimmed();
        // The last line of a kind wins, as VLC reads repeated options.
        if (key == QLatin1String("http-user-agent")) h.user_agent = value;
        else if (key == QLatin1String("http-referrer") || key == QLatin1String("http-referer")) h.referrer = value;
    }
    return h;
}

QString channel_address(const Map& record) { return text_of(record.find("url")).trimmed(); }

QString find_known_player(const std::function<QString(const QString&)>& find) {
    for (const char* name : kKnownPlayers) {
        const QString n = QString::fromLatin1(name);
        // An empty find falls back to the real search on PATH.
        const QString path = find ? find(n) : QStandardPaths::findExecutable(n);
        if (!path.isEmpty()) return path;
    }
    return {};
}

PlayerKind player_kind(const QString& program) {
    // Only the file name counts, in any case: "/usr/bin/mpv" is Mpv, while a wrapper started in
    // front of a player is Other and gets no headers.
    const QString name = QFileInfo(program).fileName().toLower();
    if (name == QLatin1String("mpv")) return PlayerKind::Mpv;
    if (name == QLatin1String("vlc") || name == QLatin1String("cvlc")) return PlayerKind::Vlc;
    if (name == QLatin1String("celluloid")) return PlayerKind::Celluloid;
    return PlayerKind::Other;
}

// Builds the argument list as the user's own arguments, then what the player's kind needs. With
// "mpv --fs" and the user agent "A B" the arguments are "--fs", "--user-agent=A B", "--" and the
// address. Each error return leaves program empty, so ok() is false.
PlayerCommand player_command(const QString& command, const QString& address, const StreamHeaders& headers) {
    PlayerCommand cmd;
    QStringList words = QProcess::splitCommand(command);
    // A blank command splits into no words; this must be ruled out before takeFirst().
    if (words.isEmpty() || words.front().isEmpty()) {
        cmd.error = ExternalPlayer::tr("No player is set.");
        return cmd;
    }
    if (address.isEmpty()) {
        cmd.error = ExternalPlayer::tr("The channel has no address.");
        return cmd;
    }
    const QString program = words.takeFirst();
    QStringList args = words;
    switch (player_kind(program)) {
    case PlayerKind::Mpv:
        // Option and value form one list element, so spaces in the value need no quoting. For mpv
        // the options must come before "--", after which nothing is read as an option.
        if (!headers.user_agent.isEmpty()) args << QStringLiteral("--user-agent=") + headers.user_agent;
        if (!headers.referrer.isEmpty()) args << QStringLiteral("--referrer=") + headers.referrer;
        // Whatever the address looks like, it is no option of the player.
        args << QStringLiteral("--") << address;
        break;
    case PlayerKind::Vlc:
        // VLC's per-input options follow the input they belong to.
        args << QStringLiteral("--") << address;
        // The leading ":" ties the option to the input before it, which is why these come after
        // the address, unlike mpv's.
        if (!headers.user_agent.isEmpty()) args << QStringLiteral(":http-user-agent=") + headers.user_agent;
        if (!headers.referrer.isEmpty()) args << QStringLiteral(":http-referrer=") + headers.referrer;
        break;
    case PlayerKind::Celluloid:
        // Celluloid has no form for the headers; its options end at "--" as GLib's do.
        args << QStringLiteral("--") << address;
        break;
    case PlayerKind::Other:
        // xdg-open and players we do not know take the address alone; one
        // that starts with "-" would be read as an option there.
        if (address.startsWith(QLatin1Char('-'))) {
            // Refused here because a "--" cannot be counted on to work with an unknown program.
            cmd.error = ExternalPlayer::tr("The address starts with \"-\": %1 would read it as an option.")
                            .arg(QFileInfo(program).fileName());
            return cmd;
        }
        args << address;
        break;
    }
    // Set only once no error can follow, which keeps program and error from both being filled.
    cmd.program = program;
    cmd.arguments = args;
    return cmd;
}

PlayerCommand player_command(const QString& command, const Map& record) {
    return player_command(command, channel_address(record), stream_headers(record));
}

bool start_player(const PlayerCommand& cmd, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Passes on the reason player_command() gave; a default-made command has neither program nor
    // error and gets the general text.
    if (!cmd.ok()) return fail(cmd.error.isEmpty() ? ExternalPlayer::tr("No player is set.") : cmd.error);
    // A bare name is looked up on PATH here, so a missing player gets a clear reason.
    QString program = cmd.program;
    // A name with a slash is taken as a path and not searched for on PATH; a relative one is
    // resolved against the current folder.
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) return fail(ExternalPlayer::tr("The player \"%1\" was not found.").arg(program));
        program = found;
    } else if (!QFileInfo(program).isExecutable()) {
        return fail(ExternalPlayer::tr("The player \"%1\" is not an executable file.").arg(program));
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(cmd.arguments);
    // Keeps the player from reading the terminal this program may have been started from.
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the player lives on after this QProcess object and the program itself are gone.
    // True means only that it was started, not that the stream plays.
    if (!process.startDetached())
        return fail(
            ExternalPlayer::tr("The player \"%1\" could not be started: %2").arg(program, process.errorString()));
    return true;
}

}  // namespace vestrel
