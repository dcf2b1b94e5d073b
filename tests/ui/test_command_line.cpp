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

ProgramRun run_without_display(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

// After "--" every argument is a file, so the program goes on to start (and
// here fails to, having no display) instead of answering.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    ProgramRun r = run_without_display({"--", "--version"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("vestrel " VESTREL_VERSION), std::string::npos) << r.out;
}

}  // namespace
