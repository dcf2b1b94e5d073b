// SPDX-License-Identifier: GPL-3.0-or-later
// Copying the shipped plug-in scripts into the user's plug-ins folder: the
// first run copies them, later runs keep what the user changed or deleted and
// add what a newer version ships, and nothing that goes wrong stops start-up.
#include <gtest/gtest.h>

#include "tests/as_nobody.h"
#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/shipped_plugins.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

#include <stdlib.h>

using namespace vestrel;
using namespace vestrel::test;

namespace {

using Files = std::map<std::string, std::string>;  // file name -> content

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder of the test home for one test.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "shipped" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One version of the program's shipped folder: the scripts and their list.
void ship(const fs::path& source, const Files& scripts, const std::string& list) {
    fs::remove_all(source);
    for (const auto& [name, text] : scripts) write_text(source / name, text);
    write_text(source / "shipped.txt", list);
}

Files folder_files(const fs::path& dir) {
    Files out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out[e.path().filename().string()] = read_text(e.path());
    return out;
}

std::string sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

std::map<std::string, std::string> record_of(const fs::path& file) {
    std::map<std::string, std::string> out;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(read_text(file)));
    for (const QJsonValue& v : doc.object().value("shipped").toArray())
        out[v.toObject().value("name").toString().toStdString()] =
            v.toObject().value("sha256").toString().toStdString();
    return out;
}

struct Layout {
    fs::path source, plugins, record;
    explicit Layout(const std::string& name) {
        const fs::path dir = scratch(name);
        source = dir / "share" / "vestrel" / "plugins";
        plugins = dir / "data" / "plugins";  // not made yet: the first run's folder
        record = dir / "data" / kShippedRecordName;
    }
    ShippedCopyReport run() const { return copy_shipped_plugins(source, plugins, record); }
};

// A Layout in a fresh folder of the system's temporary folder, open to
// every user to pass through, removed at the end.
struct TempLayout : Layout {
    fs::path root;
    explicit TempLayout(const std::string& name) : Layout(name) {
        std::string tmpl = (fs::temp_directory_path() / ("vestrel-" + name + "-XXXXXX")).string();
        root = mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        source = root / "share" / "vestrel" / "plugins";
        plugins = root / "data" / "plugins";
        record = root / "data" / kShippedRecordName;
    }
    ~TempLayout() {
        std::error_code ec;
        for (const fs::path& dir : {record.parent_path(), plugins})
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
};

using Names = std::vector<std::string>;

TEST(ShippedCopy, FirstRunCopiesTheListedScriptsAndRecordsThem) {
    Layout l("first");
    ship(l.source, {{"a.py", "A = 1\n"}, {"b.py", "B = 1\n"}, {"unlisted.py", "U = 1\n"}},
         "a.py\n# a comment\n\n  b.py  \nnot_yet_written.py\n../outside.py\nsub/inner.py\n__init__.py\n");
    const ShippedCopyReport r = l.run();
    EXPECT_EQ(r.copied, (Names{"a.py", "b.py"}));
    EXPECT_EQ(folder_files(l.plugins), (Files{{"a.py", "A = 1\n"}, {"b.py", "B = 1\n"}}));
    EXPECT_EQ(record_of(l.record),
              (std::map<std::string, std::string>{{"a.py", sha256("A = 1\n")}, {"b.py", sha256("B = 1\n")}}));
    // Each name that could not be copied is reported, and only those.
    ASSERT_EQ(r.problems.size(), 4u);
    for (const char* name : {"not_yet_written.py", "../outside.py", "sub/inner.py", "__init__.py"}) {
        bool said = false;
        for (const std::string& p : r.problems) said = said || p.find(name) != std::string::npos;
        EXPECT_TRUE(said) << name;
    }
}

TEST(ShippedCopy, LaterRunsKeepWhatTheUserDidAndAddWhatANewerVersionShips) {
    Layout l("later");
    ship(l.source, {{"a.py", "A1"}, {"b.py", "B1"}, {"e.py", "E1"}}, "a.py\nb.py\ne.py\n");
    l.run();
    // The user deletes one, changes one, leaves one, and writes a script of
    // their own under a name a later version ships.
    fs::remove(l.plugins / "a.py");
    write_text(l.plugins / "b.py", "B mine");
    write_text(l.plugins / "c.py", "C mine");
    const std::string record_before = read_text(l.record);

    const ShippedCopyReport again = l.run();
    EXPECT_TRUE(again.copied.empty() && again.updated.empty() && again.problems.empty());
    EXPECT_EQ(folder_files(l.plugins), (Files{{"b.py", "B mine"}, {"c.py", "C mine"}, {"e.py", "E1"}}));
    EXPECT_EQ(read_text(l.record), record_before);

    // A newer version: every script changed, two new ones.
    ship(l.source, {{"a.py", "A2"}, {"b.py", "B2"}, {"c.py", "C2"}, {"d.py", "D2"}, {"e.py", "E2"}},
         "a.py\nb.py\nc.py\nd.py\ne.py\n");
    const ShippedCopyReport v2 = l.run();
    EXPECT_EQ(v2.copied, Names{"d.py"});
    EXPECT_EQ(v2.updated, Names{"e.py"});  // still as written: the user left it to the program
    EXPECT_EQ(folder_files(l.plugins), (Files{{"b.py", "B mine"}, {"c.py", "C mine"}, {"d.py", "D2"}, {"e.py", "E2"}}));

    // The user's own c.py was never the program's: deleting it does not
    // bring the shipped one.
    fs::remove(l.plugins / "c.py");
    const ShippedCopyReport v2_again = l.run();
    EXPECT_TRUE(v2_again.copied.empty() && v2_again.updated.empty());
    EXPECT_EQ(folder_files(l.plugins), (Files{{"b.py", "B mine"}, {"d.py", "D2"}, {"e.py", "E2"}}));
    EXPECT_EQ(record_of(l.record), (std::map<std::string, std::string>{{"a.py", sha256("A1")},
                                                                       {"b.py", sha256("B1")},
                                                                       {"c.py", ""},
                                                                       {"d.py", sha256("D2")},
                                                                       {"e.py", sha256("E2")}}));
}

TEST(ShippedCopy, AFileAlreadyThereWithTheShippedContentIsTakenAsTheCopy) {
    Layout l("same");
    ship(l.source, {{"a.py", "A1"}}, "a.py\n");
    write_text(l.plugins / "a.py", "A1");  // e.g. copied by hand before the record existed
    EXPECT_TRUE(l.run().copied.empty());
    ship(l.source, {{"a.py", "A2"}}, "a.py\n");
    EXPECT_EQ(l.run().updated, Names{"a.py"});
    EXPECT_EQ(read_text(l.plugins / "a.py"), "A2");
}

TEST(ShippedCopy, ABrokenRecordIsKeptAsideAndChangedScriptsStayUntouched) {
    Layout l("broken");
    ship(l.source, {{"a.py", "A1"}, {"b.py", "B1"}}, "a.py\nb.py\n");
    l.run();
    write_text(l.plugins / "a.py", "A mine");
    write_text(l.record, "{not json");
    const ShippedCopyReport r = l.run();
    EXPECT_EQ(read_text(l.plugins / "a.py"), "A mine");
    EXPECT_EQ(read_text(l.record.string() + ".broken"), "{not json");
    EXPECT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(record_of(l.record), (std::map<std::string, std::string>{{"a.py", ""}, {"b.py", sha256("B1")}}));
}

// What start-up meets when the shipped folder is missing or read-only, or
// the user's folders cannot be written: a report, never an exception.
TEST(ShippedCopy, MissingOrReadOnlyFoldersDoNotStopStartUp) {
    {
        Layout l("missing");
        const ShippedCopyReport r = l.run();
        EXPECT_EQ(r.problems.size(), 1u);
        EXPECT_FALSE(fs::exists(l.record));
        EXPECT_FALSE(fs::exists(l.plugins));
    }
    {
        Layout l("read_only_source");
        ship(l.source, {{"a.py", "A1"}}, "a.py\n");
        fs::permissions(l.source / "a.py", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(l.source, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        EXPECT_EQ(l.run().copied, Names{"a.py"});
        fs::permissions(l.source, fs::perms::owner_all, fs::perm_options::add);
    }
    // The start-up entry point with no shipped folder anywhere near.
    testing::internal::CaptureStdout();
    install_shipped_plugins(scratch("nowhere") / "bin");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[PluginManager] The plug-ins that come with Vestrel were not found"), std::string::npos) << out;
}

TEST(ShippedCopy, ADataFolderTheUserCannotWriteIsReported) {
    // The data folder and the plug-ins folder are read-only. Root may write
    // anywhere, so under root a child drops to nobody; its folders lie in a
    // temporary folder nobody can reach, not in the test home, which may sit
    // in a folder only root may enter.
    TempLayout l("read_only_data");
    if (!nobody_can_reach(l.root)) {
        GTEST_SKIP() << "nobody cannot reach " << l.root << ": the read-only data folder is not checked";
    }
    ship(l.source, {{"a.py", "A1"}}, "a.py\n");
    fs::create_directories(l.plugins);
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(l.plugins, read_only);
    fs::permissions(l.record.parent_path(), read_only);
    const int status = run_as_nobody([&] {
        const ShippedCopyReport r = l.run();
        return !r.copied.empty() ? 4 : r.problems.size() == 1 && !fs::exists(l.record) ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "child status";
    EXPECT_FALSE(fs::exists(l.plugins / "a.py"));
}

TEST(ShippedCopy, TheShippedFolderIsFoundForTheBuildTreeAndForAnInstall) {
    // This test lies in the build tree's bin folder, as the program does.
    const fs::path build_bin = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(shipped_plugins_source(build_bin), fs::path(std::getenv("VESTREL_SOURCE_DIR")) / "plugins");
    // An install moved anywhere: share/vestrel/plugins beside its bin folder.
    const fs::path prefix = scratch("prefix");
    ship(prefix / "share" / "vestrel" / "plugins", {}, "a.py\n");
    EXPECT_EQ(shipped_plugins_source(prefix / "bin"), prefix / "share" / "vestrel" / "plugins");
}

}  // namespace

int main(int argc, char** argv) {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it writes into HOME.\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
