// SPDX-License-Identifier: GPL-3.0-or-later
// The user's player: which one is taken, the command line a channel gives
// for each kind of player, and what a real (fake) player receives.
#include <gtest/gtest.h>

#include "app/document/m3u_reader.h"
#include "app/playback/external_player.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <string>

using namespace vestrel;

namespace {

// The first record with an address anywhere under v.
MapRef first_channel(const Value& v) {
    // A record that has "url" is returned before its children are looked at, so the outermost one
    // wins. Otherwise the entries are searched depth first, in the order of entry_list().
    if (const Map* m = v.map()) {
        if (m->find("url")) return v.map_ref();
        for (const auto& e : m->entry_list())
            if (MapRef r = first_channel(e.value)) return r;
    } else if (const List* l = v.list()) {
        for (const Value& x : *l)
            if (MapRef r = first_channel(x)) return r;
    }
    // Plain values and branches without an address end here. The empty MapRef tests as false,
    // which lets the loops above go on to the next sibling.
    return {};
}

// Sends the text through the real M3U reader, so the tests see a channel as the application would.
// EXPECT_TRUE does not stop the caller: an empty MapRef can come back, and callers assert on it
// before they dereference it.
MapRef channel_from(const std::string& m3u) {
    MapRef root = parse_m3u_text(m3u);
    MapRef ch = first_channel(Value(root));
    EXPECT_TRUE(ch) << m3u;
    return ch;
}

TEST(ExternalPlayer, HeadersComeFromTheOptionLines) {
    struct Case {
        const char* label;
        const char* options;  // lines between the channel line and its address
        const char* user_agent;
        const char* referrer;
    } cases[] = {
        {"none", "", "", ""},
        {"both", "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11; Linux)\n#EXTVLCOPT:http-referrer=https://site.example/",
         "Mozilla/5.0 (X11; Linux)", "https://site.example/"},
        {"the one-r spelling", "#EXTVLCOPT:http-referer=https://r.example/", "", "https://r.example/"},
        {"case and blanks", "#extvlcopt: HTTP-User-Agent = Kodi/20 ", "Kodi/20", ""},
        {"the last of a kind", "#EXTVLCOPT:http-user-agent=A\n#EXTVLCOPT:http-user-agent=B", "B", ""},
        {"other options are left", "#KODIPROP:inputstream=adaptive\n#EXTVLCOPT:network-caching=1000", "", ""},
        {"a value with '='", "#EXTVLCOPT:http-referrer=https://x.example/?a=1&b=2", "", "https://x.example/?a=1&b=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = "#EXTM3U\n#EXTINF:-1,Ch\n";
        // The line break is added here because the address must start on a line of its own. With
        // no options nothing is added, so the address follows the channel line directly.
        if (*c.options) text += std::string(c.options) + "\n";
        text += "http://h.example/live.ts\n";
        MapRef ch = channel_from(text);
        ASSERT_TRUE(ch);
        const StreamHeaders h = stream_headers(*ch);
        EXPECT_EQ(h.user_agent, QString::fromUtf8(c.user_agent));
        EXPECT_EQ(h.referrer, QString::fromUtf8(c.referrer));
        // Checked in each case, so option lines that are read or passed over must leave the
        // address as it was.
        EXPECT_EQ(channel_address(*ch), QStringLiteral("http://h.example/live.ts"));
    }
}

// The lookup is passed in as a function, so the result does not depend on which players the
// machine running the test has installed.
TEST(ExternalPlayer, TheFirstKnownPlayerFoundIsTaken) {
    struct Case {
        // The order in this list carries no weight: {"xdg-open", "vlc"} must still give /bin/vlc,
        // since preference comes from find_known_player.
        QStringList present;
        QString taken;
    } cases[] = {
        {{"mpv", "vlc", "celluloid", "xdg-open"}, "/bin/mpv"},
        {{"xdg-open", "vlc"}, "/bin/vlc"},
        {{"celluloid", "xdg-open"}, "/bin/celluloid"},
        {{"xdg-open"}, "/bin/xdg-open"},
        {{"totem"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        QStringList asked;
        const QString found = find_known_player([&](const QString& name) {
            asked << name;
            // An empty string tells the search that this name is not installed and the next one is
            // to be tried.
            return c.present.contains(name) ? QStringLiteral("/bin/") + name : QString();
        });
        EXPECT_EQ(found, c.taken) << c.present.join(',').toStdString();
        // Looked for in order, and no further than the one found.
        const QStringList order{"mpv", "vlc", "celluloid", "xdg-open"};
        // With celluloid and xdg-open present, three names are asked for and compared with the
        // first three of order. With none present, the full four are expected. A fifth question
        // would fail, as mid() cannot give more than four.
        EXPECT_EQ(asked, order.mid(0, asked.size()));
    }
}

TEST(ExternalPlayer, CommandLinesPerPlayer) {
    // Both values hold characters that splitting or quoting would disturb: a blank and brackets in
    // one, "?" and "=" in the other. Each must arrive inside a single argument.
    const StreamHeaders both{QStringLiteral("UA/1.0 (x)"), QStringLiteral("https://ref.example/p?q=1")};
    struct Case {
        const char* label;
        // Written as the user would type it: a program, perhaps quoted, then options of its own.
        // Those options are expected ahead of what player_command adds.
        QString command;
        QString address;
        StreamHeaders headers;
        QString program;
        QStringList arguments;
    } cases[] = {
        {"mpv with headers",
         "mpv",
         "http://h/a b.m3u8",
         both,
         "mpv",
         {"--user-agent=UA/1.0 (x)", "--referrer=https://ref.example/p?q=1", "--", "http://h/a b.m3u8"}},
        {"mpv by path, own options first",
         "/usr/bin/mpv --force-window=yes",
         "http://h/x",
         {},
         "/usr/bin/mpv",
         {"--force-window=yes", "--", "http://h/x"}},
        {"vlc: input options after the input",
         "vlc",
         "http://h/x.ts",
         both,
         "vlc",
         {"--", "http://h/x.ts", ":http-user-agent=UA/1.0 (x)", ":http-referrer=https://ref.example/p?q=1"}},
        {"cvlc is vlc",
         "cvlc --play-and-exit",
         "http://h/x.ts",
         {QStringLiteral("K"), {}},
         "cvlc",
         {"--play-and-exit", "--", "http://h/x.ts", ":http-user-agent=K"}},
        {"celluloid has no header form", "celluloid", "http://h/x", both, "celluloid", {"--", "http://h/x"}},
        {"xdg-open: the address alone", "xdg-open", "http://h/x?a=1&b=2", both, "xdg-open", {"http://h/x?a=1&b=2"}},
        {"a quoted program path with a blank",
         "\"/opt/My Player/play\" -f",
         "http://h/'q'",
         {},
         "/opt/My Player/play",
         {"-f", "http://h/'q'"}},
        {"an address that looks like an option, for mpv",
         "mpv",
         "--script=/tmp/x.lua",
         {},
         "mpv",
         {"--", "--script=/tmp/x.lua"}},
        {"shell text stays text",
         "mpv",
         "http://h/$(id);rm -rf ~ `x` \"q\"",
         {},
         "mpv",
         {"--", "http://h/$(id);rm -rf ~ `x` \"q\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PlayerCommand cmd = player_command(c.command, c.address, c.headers);
        EXPECT_TRUE(cmd.ok()) << cmd.error.toStdString();
        EXPECT_EQ(cmd.program, c.program);
        EXPECT_EQ(cmd.arguments, c.arguments);
    }
}

TEST(ExternalPlayer, CommandsThatCannotBeBuiltSayWhy) {
    struct Case {
        QString command, address, reason;
    } cases[] = {
        {"", "http://h/x", "No player is set."},
        {"   ", "http://h/x", "No player is set."},
        {"mpv", "", "The channel has no address."},
        {"xdg-open", "-x", "The address starts with \"-\": xdg-open would read it as an option."},
    };
    for (const Case& c : cases) {
        const PlayerCommand cmd = player_command(c.command, c.address);
        EXPECT_FALSE(cmd.ok());
        // A refused command must leave no program name behind, so it holds nothing that could be
        // started by mistake.
        EXPECT_TRUE(cmd.program.isEmpty());
        EXPECT_EQ(cmd.error, c.reason) << c.command.toStdString();
    }
}

// A player that writes each argument it got, NUL-ended, into log (written
// aside and renamed, so a reader never sees half of it).
QString fake_player(const QDir& dir, const QString& name, const QString& log) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The doubled backslash leaves \0 for the shell's printf, which writes a NUL. No argument can
    // contain one, so blanks, quotes and line breaks inside arguments stay unambiguous. The log
    // path sits in single quotes and so must not contain one itself.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + log.toUtf8() + ".part'\nmv '" +
            log.toUtf8() + ".part' '" + log.toUtf8() + "'\n");
    // Closed before the script is started: this writes out buffered text, and Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The player is a separate process, so its log is polled for up to ten seconds. On a timeout the
// text returned below makes the caller's comparison fail with a readable reason.
QStringList wait_for_arguments(const QString& log) {
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(log) && !deadline.hasExpired()) QThread::msleep(20);
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<the player was not started>")};
    QStringList args;
    // Two arguments are stored as "a\0b\0" and split into "a", "b" and an empty piece. A player
    // started without arguments leaves an empty log, which gives one empty piece and so an empty
    // list.
    for (const QByteArray& a : f.readAll().split('\0')) args << QString::fromUtf8(a);
    args.removeLast();  // after the last NUL
    return args;
}

TEST(ExternalPlayer, APlayerGetsTheAddressAsOneArgument) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    // This file appears only if something runs the touch commands placed in the second case's
    // address. Its absence is checked once the players have reported.
    const QString marker = d.filePath("touched");
    struct Case {
        const char* label;
        QString name;  // the fake player's file name: mpv reads options its way
        QString address;
        QString options;
        QStringList received;
    } cases[] = {
        {"blanks",
         "play",
         "http://127.0.0.1:9/a channel/live stream.m3u8",
         "",
         {"http://127.0.0.1:9/a channel/live stream.m3u8"}},
        {"quotes and shell text",
         "play",
         "http://h/\"x\" 'y' $(touch " + marker + ") ; touch " + marker,
         "",
         {"http://h/\"x\" 'y' $(touch " + marker + ") ; touch " + marker}},
        {"headers to mpv",
         "mpv",
         "http://h/x?token=a b",
         "#EXTVLCOPT:http-user-agent=Agent \"7\"\n#EXTVLCOPT:http-referrer=http://r/ 'x'",
         {"--user-agent=Agent \"7\"", "--referrer=http://r/ 'x'", "--", "http://h/x?token=a b"}},
        {"an option-like address to mpv", "mpv", "--input-ipc-server=/tmp/s", "", {"--", "--input-ipc-server=/tmp/s"}},
        {"non-ASCII", "play", "http://h/Kanal Ä/频道.ts", "", {"http://h/Kanal Ä/频道.ts"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A log per case, since wait_for_arguments returns as soon as the file exists and would
        // otherwise read the previous case's arguments.
        const QString log = d.filePath(QStringLiteral("args%1").arg(++n));
        // A folder per case lets several fake players share the name "play", while the file name
        // stays free to be "mpv" where mpv's argument form is wanted.
        QDir(d.filePath(QString::number(n))).mkpath(".");
        const QString program = fake_player(QDir(d.filePath(QString::number(n))), c.name, log);
        std::string text = "#EXTM3U\n#EXTINF:-1,Ch\n";
        if (!c.options.isEmpty()) text += c.options.toStdString() + "\n";
        // The address passes through the reader as well, so this also checks that blanks, quotes
        // and non-ASCII letters survive parsing.
        text += c.address.toStdString() + "\n";
        MapRef ch = channel_from(text);
        ASSERT_TRUE(ch);
        // The program path has no blank here, so the command is the path itself.
        const PlayerCommand cmd = player_command(program, *ch);
        ASSERT_TRUE(cmd.ok()) << cmd.error.toStdString();
        QString error;
        ASSERT_TRUE(start_player(cmd, &error)) << error.toStdString();
        EXPECT_EQ(wait_for_arguments(log), c.received);
    }
    EXPECT_FALSE(QFile::exists(marker)) << "a shell read the address";
}

TEST(ExternalPlayer, APlayerThatIsNotThereIsReported) {
    QTemporaryDir dir;
    // A full path and a bare name fail with different messages: the first is not an executable
    // file, the second was not found.
    const QString missing = dir.filePath("no-such-player");
    struct Case {
        QString command, reason;
    } cases[] = {
        {missing, "The player \"" + missing + "\" is not an executable file."},
        {"vestrel-no-such-player-here", "The player \"vestrel-no-such-player-here\" was not found."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(start_player(player_command(c.command, QStringLiteral("http://h/x")), &error));
        EXPECT_EQ(error, c.reason);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the tests and alive until they have finished, for the Qt code they call.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
