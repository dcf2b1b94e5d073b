// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built program with --version and --help where no display can be
// reached: the answers must come before the toolkit starts, which would
// otherwise fail for want of a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace {

struct ProgramRun {
    int status;
    std::string out, err;
};

// lang is the user's language (LANG); the English texts unless told.
ProgramRun run_without_display(const QStringList& args, const QString& lang = QStringLiteral("C.UTF-8")) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), lang);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VESTREL_PROGRAM), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

TEST(CommandLine, VersionIsTheProjects) {
    for (const QStringList& args : std::vector<QStringList>{{"--version"}, {"playlist.m3u", "--version"}}) {
        ProgramRun r = run_without_display(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "vestrel " VESTREL_VERSION "\n");
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    for (const char* flag : {"--help", "-h"}) {
        ProgramRun r = run_without_display({flag});
        EXPECT_EQ(r.status, 0) << flag << ": " << r.err;
        EXPECT_EQ(r.out.rfind("Usage: vestrel [OPTION...] [FILE]\n", 0), 0u) << r.out;
        for (const char* option : {"FILE", "--no-plugins", "-h, --help", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << flag << " lacks " << option;
    }
}

// A German user reads the help and the refusals in German, before Qt starts.
TEST(CommandLine, TextsAreInTheUsersLanguage) {
    const QString german = QStringLiteral("de_DE.UTF-8");
    ProgramRun help = run_without_display({"--help"}, german);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Aufruf: vestrel [OPTION \u2026] [DATEI]\n", 0), 0u) << help.out;
    for (const char* option : {"--no-plugins", "-h, --help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ProgramRun wrong = run_without_display({"--frobnicate"}, german);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("unbekannte Option \u201e--frobnicate\u201c"), std::string::npos) << wrong.err;
    ProgramRun two = run_without_display({"a.m3u", "b.m3u"}, german);
    EXPECT_NE(two.err.find("\u201ea.m3u\u201c und \u201eb.m3u\u201c"), std::string::npos) << two.err;
    // A language without a translation keeps the English texts.
    ProgramRun french = run_without_display({"--help"}, QStringLiteral("fr_FR.UTF-8"));
    EXPECT_EQ(french.out.rfind("Usage: vestrel [OPTION...] [FILE]\n", 0), 0u) << french.out;
}

// A wrong command line ends the run with status 2 and a line naming what is
// wrong, before Qt starts (no display is needed to hear it).
TEST(CommandLine, WrongCommandLineIsRefused) {
    struct Case {
        QStringList args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"--no-plugin"}, "unknown option \"--no-plugin\""},
        {{"--help=yes"}, "unknown option \"--help=yes\""},
        {{"list.m3u", "--frobnicate", "--version"}, "unknown option \"--frobnicate\""},
        {{"-reverse=1"}, "unknown option \"-reverse=1\""},
        {{"-platform"}, "option \"-platform\" needs a value"},
        {{"a.m3u", "b.m3u"}, "one FILE at a time"},
        {{"a.m3u", "--", "b.m3u"}, "one FILE at a time"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run_without_display(c.args);
        const std::string where = c.args.join(' ').toStdString();
        EXPECT_EQ(r.status, 2) << where << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << where << ": " << r.err;
        EXPECT_NE(r.err.find("vestrel --help"), std::string::npos) << where;
        EXPECT_TRUE(r.out.empty()) << where << ": " << r.out;
    }
}

// Qt's own options, with their values, are left to Qt: the value is not
// taken for a file, so --version is still answered after them.
TEST(CommandLine, QtOptionsPassWithTheirValues) {
    for (const QStringList& args : std::vector<QStringList>{{"-style", "fusion", "--version"},
                                                            {"--platform", "offscreen", "--version"},
                                                            {"-style=fusion", "-reverse", "--version"},
                                                            {"list.m3u", "-display", ":0", "--version"}}) {
        ProgramRun r = run_without_display(args);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << ": " << r.err;
        EXPECT_EQ(r.out, "vestrel " VESTREL_VERSION "\n");
    }
}

// After "--" every argument is a file, so the program goes on to start (and
// here fails to, having no display) instead of answering.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    for (const char* name : {"--version", "--frobnicate"}) {
        ProgramRun r = run_without_display({"--", name});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 2) << name << ": " << r.err;
        EXPECT_EQ(r.out.find("vestrel " VESTREL_VERSION), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    }
}

}  // namespace
