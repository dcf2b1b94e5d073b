// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-tool refresh against a provider the test serves on 127.0.0.1: a
// project made from the served list, edited as the editor edits, refreshed
// after the provider changed it. Exit status 0 applied, 1 failed fetch, 2
// needs review; what is written in each case. The real pairs of
// VESTREL_REFRESH_FIXTURES are skipped without them.
#include <gtest/gtest.h>

#include "app/document/emw_file_utils.h"
#include "app/refresh/source_link.h"
#include "app/sources/remembered_source.h"
#include "tests/refresh/refresh_support.h"
#include "tests/sources/test_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vestrel;
using namespace vestrel::refresh;
using namespace vestrel::refresh::testing;
using vestrel::test::Request;
using vestrel::test::Response;
using vestrel::test::TestServer;

namespace {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A provider whose list the test replaces between fetches.
struct Provider {
    QByteArray list;
    Response answer;  // used instead of the list when its status is not 0
    bool use_answer = false;
    TestServer server{[this](const Request& r) {
        if (use_answer) return answer;
        if (r.path() == "/list.m3u") return Response::ok(list);
        return Response::error(404, "Not Found");
    }};
    QString url() const { return server.url("/list.m3u"); }
};

class ToolRefresh : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Provider provider;
    QString project = dir.filePath("project.json");

    // The project as the tool makes it from the served list, with the
    // user's edit of Three's logo made through the editing core.
    void make_project(const char* list) {
        provider.list = list;
        const test::ToolRun made = test::run_while_serving(VESTREL_TOOL, {"convert", provider.url(), project});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        auto doc = PlaylistDocument::open(project.toStdString(), false);
        ASSERT_EQ(linked_address(doc->root()), provider.url().toStdString());
        ASSERT_TRUE(set_fields(*doc, {"Sport"}, "Three", R"({"tvg-logo": "http://logos.example/three.png"})"));
        save_json(doc->root(), project.toStdString());
    }
};

TEST_F(ToolRefresh, AppliedFailedAndNeedsReview) {
    make_project(kOlder);
    const QString out = dir.filePath("out.m3u");

    // 1: nothing the provider says is used, nothing is written.
    struct Failure {
        const char* what;
        Response answer;
        const char* says;
    };
    const Failure failures[] = {
        {"HTTP 404", Response::error(404, "Not Found"), "404"},
        {"an HTML page", Response::ok("<!DOCTYPE html><html><body>Login</body></html>", "text/html"), "HTML"},
        {"an empty answer", Response::ok("", "audio/x-mpegurl"), "empty"},
    };
    const QByteArray before = file_bytes(project);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        provider.answer = f.answer;
        provider.use_answer = true;
        const test::ToolRun r = test::run_while_serving(VESTREL_TOOL, {"refresh", project, "--output", out});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Refresh failed"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
        EXPECT_EQ(file_bytes(project), before);
        EXPECT_FALSE(QFile::exists(out));
    }
    provider.use_answer = false;

    // 2: an ambiguous match is never taken: nothing is written, unless
    // --accept-all, which applies the rest and still says a review is due.
    provider.list = kAmbiguous;
    for (const char* mode : {"", "--report-only"}) {
        SCOPED_TRACE(mode);
        QStringList args{"refresh", project, "-o", out};
        if (*mode) args << mode;
        const test::ToolRun r = test::run_while_serving(VESTREL_TOOL, args);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.out.find("ambiguous 1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("nothing was written"), std::string::npos) << r.out;
        EXPECT_EQ(file_bytes(project), before);
        EXPECT_FALSE(QFile::exists(out));
    }

    // 0: the rotated tokens, the upstream rename and the new channel are
    // taken; the user's logo stays on Three.
    provider.list = kNewer;
    const test::ToolRun report = test::run_while_serving(VESTREL_TOOL, {"refresh", project, "--report-only"});
    EXPECT_EQ(report.exit_code, 0) << report.out;
    EXPECT_EQ(file_bytes(project), before);
    const test::ToolRun r = test::run_while_serving(VESTREL_TOOL, {"refresh", project, "--output", out});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("renamed upstream 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Applied"), std::string::npos) << r.out;
    const std::string expected =
        "News | One | http://cdn.example/one.m3u8?token=b2 | tvg-id=one.de\n"
        "News | Two International | http://cdn.example/two.m3u8?token=b2 | tvg-id=two.de\n"
        "Sport | Three | http://cdn.example/three.m3u8?token=b2 | tvg-id=three.de | "
        "tvg-logo=http://logos.example/three.png\n"
        "Sport | Four | http://cdn.example/four.m3u8?token=b2 | tvg-id=four.de\n";
    auto doc = PlaylistDocument::open(project.toStdString(), false);
    EXPECT_EQ(render(doc->root()), expected);
    EXPECT_EQ(linked_address(doc->root()), provider.url().toStdString());  // still linked
    // OUT holds the result only: channels, no state, no stamps.
    const QByteArray m3u = file_bytes(out);
    EXPECT_TRUE(m3u.contains("Two International")) << m3u.toStdString();
    EXPECT_TRUE(m3u.contains("logos.example/three.png"));
    EXPECT_FALSE(m3u.contains("_refresh") || m3u.contains("_source"));

    // Refreshed again from the same list: nothing to review, nothing changes.
    const test::ToolRun again = test::run_while_serving(VESTREL_TOOL, {"refresh", project});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(render(PlaylistDocument::open(project.toStdString(), false)->root()), expected);
}

TEST_F(ToolRefresh, CommandLineAndProjectsThatCannotRefresh) {
    // A project read from a file names no source.
    const QString m3u = dir.filePath("plain.m3u");
    { std::ofstream(m3u.toStdString()) << kOlder; }
    const QString plain = dir.filePath("plain.json");
    ASSERT_EQ(test::run_while_serving(VESTREL_TOOL, {"convert", m3u, plain}).exit_code, 0);
    const test::ToolRun unlinked = test::run_while_serving(VESTREL_TOOL, {"refresh", plain});
    EXPECT_EQ(unlinked.exit_code, 1);
    EXPECT_NE(unlinked.err.find("not linked"), std::string::npos) << unlinked.err;

    struct Bad {
        QStringList args;
        const char* says;
    };
    const Bad bad[] = {
        {{"refresh"}, "needs PROJECT.json"},
        {{"refresh", plain, "--accept-all", "--report-only"}, "exclude each other"},
        {{"refresh", plain, "--output"}, "needs a file"},
        {{"refresh", plain, "--frobnicate"}, "unknown option"},
        {{"refresh", dir.filePath("missing.json")}, "no such file"},
        {{"refresh", plain, "-o", dir.filePath("out.txt")}, "unsupported extension"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        const test::ToolRun r = test::run_while_serving(VESTREL_TOOL, b.args);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}

TEST_F(ToolRefresh, APasswordTheProjectDoesNotKeepComesFromTheEnvironment) {
    const QByteArray wanted = "Basic " + QByteArray("me:s3cret").toBase64();
    TestServer guarded([&](const Request& r) {
        if (r.header("Authorization") != wanted)
            return Response::error(401, "Unauthorized").header("WWW-Authenticate", "Basic realm=\"tv\"");
        return Response::ok(kOlder);
    });
    const QString base = guarded.url("/list.m3u");
    const QString with_password = base.left(7) + "me:s3cret@" + base.mid(7);
    const test::ToolRun made = test::run_while_serving(VESTREL_TOOL, {"convert", with_password, project});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(file_bytes(project).count("s3cret"), 0) << "the password is kept nowhere in the project";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(kSourcePasswordVariable);
    const test::ToolRun without = test::run_while_serving(VESTREL_TOOL, {"refresh", project}, env);
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_NE(without.err.find("401"), std::string::npos) << without.err;
    env.insert(kSourcePasswordVariable, "s3cret");
    const test::ToolRun with = test::run_while_serving(VESTREL_TOOL, {"refresh", project}, env);
    EXPECT_EQ(with.exit_code, 0) << with.out << with.err;
}

// The real pair: the older de list served, edited, refreshed to the newer
// one by the tool; the same tree as the refresh made in the program's way
// (the engine over the same project, every unambiguous row accepted).
// Group rules set in the program (at a refresh, as the review's "Rules..."
// does) are saved with the project, and the tool's refresh applies them.
TEST_F(ToolRefresh, AppliesTheProjectsGroupRules) {
    make_project(kOlder);
    {
        auto doc = PlaylistDocument::open(project.toStdString(), false);
        RefreshOptions o;
        o.rules = {{"Adult*", GroupRule::Action::Hide, {}}, {"*", GroupRule::Action::SendTo, {"Extras"}}};
        const RefreshResult r = refresh_project_from_text(doc->root(), kOlder, o);
        ASSERT_EQ(r.exit, ExitKind::Applied) << r.report();
        ASSERT_TRUE(doc->apply(make_refresh_edit(doc->root(), r, r.rows)));
        save_json(doc->root(), project.toStdString());
    }
    provider.list = QByteArray(kOlder) +
                    "#EXTINF:-1 group-title=\"Adult XX\",Hidden\nhttp://cdn.example/h.m3u8\n"
                    "#EXTINF:-1 group-title=\"Kids\",Kid\nhttp://cdn.example/k.m3u8\n";
    const test::ToolRun r = test::run_while_serving(VESTREL_TOOL, {"refresh", project});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[group hidden]"), std::string::npos) << r.out;
    auto doc = PlaylistDocument::open(project.toStdString(), false);
    const std::string tree = render(doc->root());
    EXPECT_NE(tree.find("Extras/Kids | Kid | http://cdn.example/k.m3u8\n"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Hidden"), std::string::npos) << tree;
}

TEST_F(ToolRefresh, RealPairGivesTheTreeOfTheProgramsRefresh) {
    const char* fixtures = std::getenv("VESTREL_REFRESH_FIXTURES");
    const std::string folder = fixtures ? fixtures : "";
    const std::string older = folder + "/de_2025-09-01.m3u", newer = folder + "/de_2026-08-01.m3u";
    if (folder.empty() || !std::filesystem::exists(older) || !std::filesystem::exists(newer))
        GTEST_SKIP() << "no refresh fixtures at VESTREL_REFRESH_FIXTURES=" << folder;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return QByteArray::fromStdString(s.str());
    };
    provider.list = read(older);
    ASSERT_EQ(test::run_while_serving(VESTREL_TOOL, {"convert", provider.url(), project}).exit_code, 0);
    {
        auto doc = PlaylistDocument::open(project.toStdString(), false);
        ASSERT_TRUE(set_fields(*doc, {}, "ZDF (720p) [Geo-blocked]", R"({"name": "ZDF by me"})"));
        ASSERT_TRUE(
            set_fields(*doc, {}, "ARTE (720p) [Geo-blocked]", R"({"tvg-logo": "http://logos.example/arte.png"})"));
        ASSERT_TRUE(doc->apply(std::make_unique<AddGroupEdit>(Path{}, "Favourites")));
        ASSERT_TRUE(move_channel(*doc, {}, "3sat (720p) [Geo-blocked]", {"Favourites"}));
        ASSERT_TRUE(remove_channel(*doc, {}, "Bibel TV (720p)"));
        save_json(doc->root(), project.toStdString());
    }
    provider.list = read(newer);
    const QByteArray before = file_bytes(project);
    const test::ToolRun review = test::run_while_serving(VESTREL_TOOL, {"refresh", project});
    EXPECT_EQ(review.exit_code, 2) << review.out;  // duplicate names in the list
    EXPECT_EQ(file_bytes(project), before);

    const auto doc = PlaylistDocument::open(project.toStdString(), false);
    const RefreshResult expected_result =
        refresh_project(doc->root(), Value(parse_m3u_text(provider.list.toStdString())));
    const std::string expected =
        render(build_refreshed_tree(doc->root(), expected_result, accept_all(expected_result.rows)));

    const QString out = dir.filePath("de.json");
    const test::ToolRun r =
        test::run_while_serving(VESTREL_TOOL, {"refresh", project, "--accept-all", "--output", out});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;  // applied; the ambiguous rows wait for the editor
    EXPECT_NE(r.out.find("Applied"), std::string::npos);
    const std::string got = render(PlaylistDocument::open(project.toStdString(), false)->root());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(render(PlaylistDocument::open(out.toStdString(), false)->root()), expected);
    EXPECT_NE(got.find("Favourites | 3sat"), std::string::npos);
    EXPECT_NE(got.find("| ZDF by me |"), std::string::npos);
    EXPECT_NE(got.find("tvg-logo=http://logos.example/arte.png"), std::string::npos);
    EXPECT_EQ(got.find("Bibel TV (720p)"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
