// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the built vestrel-tool as a user's script would: exit status,
// standard error, and the exact bytes of what it writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the command-line tool as a child process and checks its exit status, its two output streams
// and the files it writes. The tests pass an argument list to run_tool, get a ToolRun back, and
// compare written files with fixtures as whole byte strings. Output goes into a QTemporaryDir of
// the test, so the fixtures are only read. VESTREL_FIXTURES has to be set in the environment at
// run time, while VESTREL_TOOL and VESTREL_VERSION are string literals fixed at compile time.
struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun run_tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VESTREL_TOOL), args);
    p.waitForFinished(60000);
    // After a crash the exit code means nothing, so -1 takes its place and matches none of the
    // statuses 0, 1 and 2 that the tests expect.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

QString fixture(const char* name) {
    return QDir(QString::fromUtf8(std::getenv("VESTREL_FIXTURES"))).filePath(QStringLiteral("document/") + name);
}

std::string bytes(const QString& path) {
    QFile f(path);
    // The marker keeps an output that was never written apart from one that was written empty, and
    // it shows up in the failure message.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

void put(const QString& path, const std::string& b) {
    QFile f(path);
    // ASSERT_TRUE returns from the function it stands in, so put has to return void. A failure
    // here marks the test as failed, but the caller carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b.data(), static_cast<qint64>(b.size()));
}

TEST(ToolCli, HelpAndUsage) {
    ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("vestrel-tool convert SOURCE OUT"), std::string::npos);
    EXPECT_NE(help.out.find("vestrel-tool stats SOURCE"), std::string::npos);
    EXPECT_NE(help.out.find("vestrel-tool --version"), std::string::npos);

    // The version is the project's, on one line of its own.
    ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vestrel-tool " VESTREL_VERSION "\n");
    EXPECT_TRUE(version.err.empty()) << version.err;

    const std::vector<QStringList> wrong = {
        {}, {"convert", "only-in"}, {"stats"}, {"frobnicate"}, {"convert", "a", "b", "c"}};
    for (const QStringList& args : wrong) {
        ToolRun r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
}

// An option the command does not know is refused by name, before any file is
// read or written: not taken for IN, not passed over.
TEST(ToolCli, UnknownOptionsAreRefused) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out.m3u"));
    const QString in = fixture("tiny.m3u");
    struct Case {
        QStringList args;
        const char* named;
    };
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"convert", "--bogus", out}, "--bogus"},
        {{"convert", "--bogus", in, out}, "--bogus"},
        {{"convert", in, out, "-x"}, "-x"},
        {{"stats", "--plain", in}, "--plain"},  // a convert option, not one of stats
        {{"stats", in, "--all"}, "--all"},
    };
    for (const Case& c : cases) {
        ToolRun r = run_tool(c.args);
        const std::string where = c.args.join(' ').toStdString();
        EXPECT_EQ(r.status, 2) << where;
        EXPECT_NE(r.err.find(std::string("unknown option \"") + c.named + "\""), std::string::npos)
            << where << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << where;
        EXPECT_FALSE(QFile::exists(out)) << where;
    }

    // After "--" a name that starts with "-" is a file.
    const QString dashed = tmp.filePath(QStringLiteral("-dashed.m3u"));
    ASSERT_TRUE(QFile::copy(in, dashed));
    const QString before = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    ToolRun r = run_tool({"stats", "--", "-dashed.m3u"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("channels: ", 0), 0u) << r.out;
    r = run_tool({"convert", "--plain", "--", "-dashed.m3u", "-out.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("-out.json"))));
    QDir::setCurrent(before);
    // "convert --help" is the help, not a file named --help.
    r = run_tool({"convert", "--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vestrel-tool convert SOURCE OUT"), std::string::npos);
}

// The plain form's exact bytes, whatever the extension's case.
TEST(ToolCli, ConvertPlainWritesTheExactBytes) {
    QTemporaryDir tmp;
    struct Case {
        const char* in;
        const char* out;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"edge_cases.m3u", "a.m3u", "edge_cases.expected.m3u"},
        {"edge_cases.m3u", "b.M3U8", "edge_cases.expected.m3u"},
        {"tiny.m3u", "c.JSON", "tiny.expected.json"},
        {"tiny.expected.json", "d.json", "tiny.expected.json"},
    };
    for (const Case& c : cases) {
        ToolRun r = run_tool({"convert", "--plain", fixture(c.in), tmp.filePath(c.out)});
        EXPECT_EQ(r.status, 0) << c.in << " -> " << c.out << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(bytes(tmp.filePath(c.out)), bytes(fixture(c.expected))) << c.in << " -> " << c.out;
    }
    // JSON and back to M3U gives what M3U to M3U gives.
    ASSERT_EQ(run_tool({"convert", "--plain", fixture("edge_cases.m3u"), tmp.filePath("e.json")}).status, 0);
    ASSERT_EQ(run_tool({"convert", "--plain", tmp.filePath("e.json"), tmp.filePath("e.m3u")}).status, 0);
    EXPECT_EQ(bytes(tmp.filePath("e.m3u")), bytes(fixture("edge_cases.expected.m3u")));
}

// By default every line is kept; --lossless says the same, --plain asks for
// the plain form. .m3u8 is M3U.
TEST(ToolCli, ConvertKeepsEveryLineUnlessPlain) {
    QTemporaryDir tmp;
    for (const QStringList& how : {QStringList{}, QStringList{"--lossless"}}) {
        const std::string label = how.join(' ').toStdString();
        ToolRun direct =
            run_tool(QStringList{"convert"} + how + QStringList{fixture("lossless.m3u"), tmp.filePath("a.m3u8")});
        EXPECT_EQ(direct.status, 0) << direct.err;
        EXPECT_EQ(bytes(tmp.filePath("a.m3u8")), bytes(fixture("lossless.expected.m3u"))) << label;
        // Through JSON, which carries what was kept.
        ASSERT_EQ(run_tool(QStringList{"convert"} + how + QStringList{fixture("lossless.m3u"), tmp.filePath("b.json")})
                      .status,
                  0);
        ASSERT_EQ(
            run_tool(QStringList{"convert"} + how + QStringList{tmp.filePath("b.json"), tmp.filePath("b.m3u")}).status,
            0);
        EXPECT_EQ(bytes(tmp.filePath("b.m3u")), bytes(fixture("lossless.expected.m3u"))) << label;
    }
    // --plain on the same JSON gives the plain form, which writes the fields
    // (tvg-chno among them) and the guide address, nothing else that was kept.
    ASSERT_EQ(run_tool({"convert", "--plain", tmp.filePath("b.json"), tmp.filePath("c.m3u")}).status, 0);
    const std::string plain = bytes(tmp.filePath("c.m3u"));
    EXPECT_EQ(plain.rfind(
                  "#EXTM3U x-tvg-url=\"http://epg.example/guide.xml.gz\" url-tvg=\"http://epg.example/guide.xml.gz\"\n"
                  "#EXTINF:-1 tvg-id=\"One.de\" tvg-logo=\"http://logo/1.png\" "
                  "group-title=\"News\" tvg-chno=\"1\",One HD\nhttp://stream.example/one.m3u8\n",
                  0),
              0u)
        << plain;
    for (const char* kept : {"#EXTVLCOPT", "#KODIPROP", "#EXTGRP", "x-custom", "#EXTINF:0"})
        EXPECT_EQ(plain.find(kept), std::string::npos) << kept;
    // Read plainly, the file gives the same.
    ASSERT_EQ(run_tool({"convert", "--plain", fixture("lossless.m3u"), tmp.filePath("d.m3u")}).status, 0);
    EXPECT_EQ(bytes(tmp.filePath("d.m3u")), plain);

    const std::string help = run_tool({"--help"}).out;
    EXPECT_NE(help.find("vestrel-tool convert --plain SOURCE OUT"), std::string::npos);
    EXPECT_EQ(run_tool({"convert", "--plain", "only-in"}).status, 2);
    EXPECT_EQ(run_tool({"convert", "--lossless", "only-in"}).status, 2);
}

TEST(ToolCli, FailuresLeaveTheOutputAlone) {
    QTemporaryDir tmp;
    const QString keep = tmp.filePath("keep.json");
    const QString keep_m3u = tmp.filePath("keep.m3u");
    struct Case {
        const char* label;
        QString in, out;
        const char* says;
    };
    // The first four rows aim at a file that already has contents, so a tool that truncated its
    // output before it had a good input and format would be caught.
    const std::vector<Case> cases = {
        {"unsupported extension", fixture("tiny.m3u"), tmp.filePath("keep.txt"), "unsupported extension"},
        {"missing input", tmp.filePath("nope.m3u"), keep, "no such file"},
        {"input is a folder", tmp.path(), keep, "folder"},
        {"broken json", fixture("broken.json"), keep_m3u, "Error loading file: "},
        {"output folder missing", fixture("tiny.m3u"), tmp.filePath("no/such/dir/x.json"), "Cannot save"},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so damage done by one is not reported again under the next
        // label.
        put(keep, "old json");
        put(keep_m3u, "old m3u");
        put(tmp.filePath("keep.txt"), "old text");
        ToolRun r = run_tool({"convert", c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.err.rfind("vestrel-tool: ", 0), 0u) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.label << ": " << r.err;
        // On an empty string find gives npos and size() - 1 wraps round to the same value, so the
        // one-line check below would pass without this.
        ASSERT_FALSE(r.err.empty());
        // The first newline has to be the last character: "vestrel-tool: x\n" has 16 characters
        // and its newline at index 15.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.label << ": not one line: " << r.err;
        EXPECT_EQ(bytes(keep), "old json") << c.label;
        EXPECT_EQ(bytes(keep_m3u), "old m3u") << c.label;
        EXPECT_EQ(bytes(tmp.filePath("keep.txt")), "old text") << c.label;
    }
    // The three are keep.json, keep.m3u and keep.txt; the failed runs may add nothing beside them.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 3) << "temporary files left behind";
}

// Under a file-size limit (ulimit -f) a save past it is an error the tool
// reports, not a SIGXFSZ that kills it with the output half written.
TEST(ToolCli, AFileSizeLimitIsAnErrorNotAKill) {
    QTemporaryDir tmp;
    std::string big = "#EXTM3U\n";
    for (int i = 0; i < 2000; ++i)
        big += "#EXTINF:-1 group-title=\"G\",Channel " + std::to_string(i) + "\nhttp://example.com/" +
               std::to_string(i) + "\n";
    const QString in = tmp.filePath("big.m3u"), out = tmp.filePath("out.json"), err = tmp.filePath("err.txt");
    put(in, big);
    put(out, "old json");
    const std::string out_path = out.toStdString(), in_path = in.toStdString(), err_path = err.toStdString();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The signal as a shell leaves it, whatever this test inherited.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(126);
        execl(VESTREL_TOOL, VESTREL_TOOL, "convert", in_path.c_str(), out_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = bytes(err);
    EXPECT_EQ(said.rfind("vestrel-tool: ", 0), 0u) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    EXPECT_EQ(bytes(out), "old json");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 3) << "temporary files left behind";
}

TEST(ToolCli, Stats) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"edge_cases.m3u", "channels: 6\ngroups: 7\nlevels: 3\n"},
                                           {"tiny.expected.json", "channels: 1\ngroups: 1\nlevels: 1\n"}}) {
        ToolRun r = run_tool({"stats", fixture(c.in)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.in;
    }
    // A lossless conversion's JSON keeps the M3U header as a text at its
    // root: no group, so the numbers are those of the M3U file itself.
    QTemporaryDir tmp;
    const QString kept = tmp.filePath("kept.json");
    ASSERT_EQ(run_tool({"convert", "--lossless", fixture("lossless.m3u"), kept}).status, 0);
    EXPECT_NE(bytes(kept).find("\"_m3u_header\""), std::string::npos);
    EXPECT_EQ(run_tool({"stats", kept}).out, run_tool({"stats", fixture("lossless.m3u")}).out);
    ToolRun missing = run_tool({"stats", "/nonexistent/x.m3u"});
    EXPECT_EQ(missing.status, 1);
    // A failed run leaves standard output empty, so a script that captures it gets no partial
    // counts.
    EXPECT_TRUE(missing.out.empty());
}

}  // namespace
