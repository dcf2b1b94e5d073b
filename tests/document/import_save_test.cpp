// SPDX-License-Identifier: GPL-3.0-or-later
// Importing into a level and saving to a named file: the extension rules,
// the merge with its suffixed names, and saves that fail part-way (a full
// file-size limit, a folder that cannot be written, a tree nested too deep).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/document/emw_file_utils.h"
#include "app/document/file_names.h"
#include "app/document/tree_merge.h"
#include "tests/as_nobody.h"
#include "tests/document/test_support.h"

using namespace vestrel;
using vestrel::test::read_bytes;
using vestrel::test::summary;
using vestrel::test::write_bytes;

namespace {

// Checks the extension helpers with tables, merges by key order and object identity, and saves by
// the bytes left on disk. The saving tests share a fixture that owns a temporary folder. Where a
// save has to fail, an old file is first put at the target, the save must end in a SaveError, and
// the old bytes must still be there. Two of them need a process with a lowered limit or fewer
// rights, so there the save runs apart from the test and only a status number comes back to be
// compared.
TEST(FileNames, ExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* extension;
    };
    // Dots that open the last component start no extension, so "..m3u" and "..." give nothing,
    // while ".hidden.m3u8" has a later dot that counts. A closing dot is an extension of its own,
    // ".", and a dot in a folder's name is never looked at.
    const Case cases[] = {
        {"list.m3u", ".m3u"},
        {"/home/u/list.JSON", ".JSON"},
        {"a.b.json", ".json"},
        {"list.", "."},
        {".m3u", ""},
        {"..m3u", ""},
        {"/some.dir/list", ""},
        {"/some.dir/.hidden.m3u8", ".m3u8"},
        {"dir/", ""},
        {"", ""},
        {"...", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
}

TEST(FileNames, SaveTargetAppendsTheSelectorsExtensionOnlyWhenThereIsNone) {
    struct Case {
        const char* typed;
        const char* filter;
        const char* path;
        const char* extension;
        const char* lower;
    };
    // A typed extension wins over the filter, whatever it is. "/d/list." counts as having one, the
    // bare dot, so nothing is appended; "/d/.m3u" has none and becomes "/d/.m3u.json". A filter
    // that names no single extension, "*.*" or an empty one, falls back to ".m3u".
    const Case cases[] = {
        {"/d/list", "*.m3u", "/d/list.m3u", ".m3u", ".m3u"},
        {"/d/list", "*.json", "/d/list.json", ".json", ".json"},
        {"/d/list", "*.m3u8", "/d/list.m3u8", ".m3u8", ".m3u8"},  // refused by the save
        {"/d/list", "*.*", "/d/list.m3u", ".m3u", ".m3u"},
        {"/d/list", "", "/d/list.m3u", ".m3u", ".m3u"},
        {"/d/LIST.M3U", "*.json", "/d/LIST.M3U", ".M3U", ".m3u"},
        {"/d/list.", "*.m3u", "/d/list.", ".", "."},
        {"/d/.m3u", "*.json", "/d/.m3u.json", ".json", ".json"},
        {"/d/a.txt", "*.m3u", "/d/a.txt", ".txt", ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " with " + c.filter);
        const SaveTarget t = save_target(c.typed, c.filter);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.extension, c.extension);
        // The target keeps the case as typed, ".M3U"; lowering it is a separate step, so a
        // comparison of extensions has to go through lower_extension.
        EXPECT_EQ(lower_extension(t.extension), c.lower);
    }
}

// Gives the keys in the level's own order, so a comparison also checks where a merge put its keys.
// The level must be a mapping, as map() is dereferenced unchecked.
std::vector<std::string> keys(const Value& level) {
    std::vector<std::string> k;
    for (const Entry& e : *level.map()) k.push_back(e.key().str());
    return k;
}

TEST(Merge, TakenNamesGetTheFirstFreeSuffixAndNothingIsCopied) {
    Value level = parse_json_text(R"({"_channels": [{"name": "own"}], "News": {"_channels": []}})");
    const Value imported =
        parse_json_text(R"({"News": {"_channels": [{"name": "n", "url": "u", "group-title": "News"}]},
        "Sports": {"_channels": []}, "_channels": [{"name": "top", "group-title": ""}]})");
    // The keys are taken in the imported order and appended: News is taken and becomes News_1,
    // Sports is free and keeps its name, and _channels becomes _channels_1. The level's own two
    // keys stay in front.
    const MergedKeys merged = merge_data_with_recure_names(*imported.map(), level);
    EXPECT_EQ(keys(level), (std::vector<std::string>{"_channels", "News", "News_1", "Sports", "_channels_1"}));
    // The very imported objects, titles untouched: a bare list under the suffix.
    EXPECT_TRUE(level.map()->get("News_1").same(imported.map()->get("News")));
    EXPECT_TRUE(level.map()->get("_channels_1").same(imported.map()->get("_channels")));
    EXPECT_EQ(summary(level.map()->get("News_1")), "{_channels:[n<u>@News]}");
    ASSERT_EQ(merged.added.size(), 3u);
    // The returned list holds the names as given in the level, not the imported ones; undo depends
    // on that to find what it has to take out.
    EXPECT_EQ(merged.added[0].key().str(), "News_1");

    // The same file again: every key taken once more, keys added by earlier
    // merges count as taken.
    merge_data_with_recure_names(*imported.map(), level);
    // The suffix counts up to the first free name: News and News_1 are both taken now, so the
    // third one is News_2, while Sports was there only once and becomes Sports_1.
    EXPECT_EQ(keys(level), (std::vector<std::string>{"_channels", "News", "News_1", "Sports", "_channels_1", "News_2",
                                                     "Sports_1", "_channels_2"}));

    // A level without channels takes the imported ones as its own.
    Value bare_level = parse_json_text(R"({"A": {}})");
    merge_data_with_recure_names(*imported.map(), bare_level);
    EXPECT_EQ(keys(bare_level), (std::vector<std::string>{"A", "News", "Sports", "_channels"}));
    EXPECT_TRUE(bare_level.map()->get("_channels").same(imported.map()->get("_channels")));
}

TEST(Merge, UndoAndRedoTakeOutAndPutBackTheSameObjects) {
    const char* before = R"({"_channels": [], "News": {"_channels": []}, "Z": 1})";
    Value level = parse_json_text(before);
    const Value imported = parse_json_text(R"({"News": {"x": 1}, "Z": 2, "New": [], "_channels": []})");
    const MergedKeys merged = merge_data_with_recure_names(*imported.map(), level);
    const std::string after = to_json_text(level);
    unmerge(level, merged);
    // The expected text also goes through the parser and the writer, because the literal is on one
    // line and the writer lays its output out over several.
    EXPECT_EQ(to_json_text(level), to_json_text(parse_json_text(before)));
    merge_again(level, merged);
    EXPECT_EQ(to_json_text(level), after);
    EXPECT_TRUE(level.map()->get("News_1").same(imported.map()->get("News")));
}

TEST(Merge, ALevelThatIsNoGroupLevelFailsAtTheFirstKeyAndStaysAsItWas) {
    const Value imported = parse_json_text(R"({"News": {}})");
    for (const char* shown : {R"([{"name": "x"}])", R"("text")", "null"}) {
        Value level = parse_json_text(shown);
        const std::string was = to_json_text(level);
        EXPECT_THROW(merge_data_with_recure_names(*imported.map(), level), std::invalid_argument) << shown;
        EXPECT_EQ(to_json_text(level), was);
    }
    // Nothing to add: nothing fails either.
    Value list = parse_json_text("[]");
    // The same kind of level is refused above; with no key to add, the merge must not get as far
    // as that check.
    EXPECT_TRUE(merge_data_with_recure_names(*parse_json_text("{}").map(), list).added.empty());
}

// A chain of n group levels, built one level at a time as a plug-in can.
Value nested(std::size_t n) {
    Value root = Value::new_map();
    // A second handle to the same map: what is set through level appears in the tree that root
    // holds. The loop moves this handle down and leaves root at the top.
    Value level = root;
    for (std::size_t i = 0; i < n; ++i) {
        Value next = Value::new_map();
        next.map()->set("_channels", Value::new_list());
        level.map()->set("g", next);
        level = next;
    }
    // Needs n to be at least 1. With 0 this would still be the root, which gets no _channels of
    // its own.
    level.map()->get("_channels").list()->push_back(parse_json_text(R"({"name": "deep", "url": "u"})"));
    return root;
}

class Saves : public ::testing::Test {
protected:
    // Each test gets a folder of its own, which Qt removes with its contents when the fixture is
    // destroyed.
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
};

TEST_F(Saves, ATreeNestedDeeperThanTheFilesTakeIsAnErrorNotACrash) {
    const std::string old = "#EXTM3U\nold\n";
    write_bytes(dir.filePath("deep.m3u"), old);
    write_bytes(dir.filePath("deep.json"), old);
    const Value deep = nested(200000);
    for (auto save : {&save_m3u, &save_json}) {
        const std::string target = save == &save_m3u ? path("deep.m3u") : path("deep.json");
        try {
            save(deep, target);
            ADD_FAILURE() << "no error for " << target;
        } catch (const SaveError& e) {
            // The limit is spelled out as a number here, while the bounds further down use
            // kMaxFileDepth, so a new limit has to be carried into this text by hand.
            EXPECT_NE(std::string(e.reason()).find("nested more than 1000 levels deep"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_bytes(QString::fromStdString(target)), old);
    }
    // Whatever is written opens again: the deepest tree the reader takes.
    // Groups at depth d hold records at d + 2 and their fields at d + 3.
    const std::string ok = path("ok.json");
    // The last group is then at depth kMaxFileDepth - 3, its record at kMaxFileDepth - 1 and the
    // record's fields at exactly kMaxFileDepth. One level more, as in the refused save below, puts
    // the fields past the limit.
    save_json(nested(kMaxFileDepth - 3), ok);
    EXPECT_NO_THROW(load_file(ok, false));
    EXPECT_THROW(save_json(nested(kMaxFileDepth - 2), ok), SaveError);
    // The playlist form has a different bound: it takes two group levels more than JSON does
    // before it refuses.
    save_m3u(nested(kMaxFileDepth - 1), path("ok.m3u"));
    EXPECT_THROW(save_m3u(nested(kMaxFileDepth), path("ok.m3u")), SaveError);
}

// A level holding the same sub-level under two keys, depth times over: few
// nodes, 2^depth paths.
Value doubling(std::size_t depth) {
    Value bottom = Value::new_map();
    Value chans = Value::new_list();
    chans.list()->push_back(parse_json_text(R"({"name": "shared", "url": "u"})"));
    bottom.map()->set("_channels", chans);
    Value level = bottom;
    for (std::size_t i = 0; i < depth; ++i) {
        Value up = Value::new_map();
        // The same level goes under both keys without a copy. Three rounds add only three maps but
        // give 2 * 2 * 2 = 8 ways down to the bottom channel.
        up.map()->set("l", level);
        up.map()->set("r", level);
        level = up;
    }
    return level;
}

TEST_F(Saves, NodesHeldInSeveralPlacesAreWrittenAsCopiesWhileTheOutputStaysBounded) {
    // A group and a channel stored twice, as a plug-in may: written out as
    // copies, which is what the file reads back as.
    Value root = doubling(3);
    const Value record = parse_json_text(R"({"name": "twice", "url": "t"})");
    root.map()->set("_channels", Value::new_list());
    root.map()->get("_channels").list()->push_back(record);
    root.map()->get("_channels").list()->push_back(record);
    save_json(root, path("shared.json"));
    // Compared by content, since the file holds separate copies and the tree read back shares
    // nothing.
    EXPECT_EQ(Value(load_file(path("shared.json"), false)), root);
    save_m3u(root, path("shared.m3u"));
    const std::string m3u = read_bytes(dir.filePath("shared.m3u"));
    std::size_t channels = 0;
    for (std::size_t at = m3u.find("#EXTINF"); at != std::string::npos; at = m3u.find("#EXTINF", at + 1)) ++channels;
    // The record stored twice in the root gives 2 entries, and the shared channel is written once
    // for each of the 2^3 = 8 paths that lead to it.
    EXPECT_EQ(channels, 2u + 8u);

    // Forty doublings would be 2^40 paths: refused, the old file kept.
    const std::string old = "#EXTM3U\nold\n";
    const Value exploding = doubling(40);
    for (auto save : {&save_m3u, &save_json}) {
        const std::string target = save == &save_m3u ? path("old.m3u") : path("old.json");
        write_bytes(QString::fromStdString(target), old);
        try {
            save(exploding, target);
            ADD_FAILURE() << "no error for " << target;
        } catch (const SaveError& e) {
            EXPECT_NE(std::string(e.reason()).find("the same groups or channels in so many places"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(read_bytes(QString::fromStdString(target)), old);
    }
}

// Runs body in a child process; its exit status.
template <typename Body>
int in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            // An exception must not travel on into the test runner inside the child, which would
            // then run the remaining tests a second time.
            code = 2;
        }
        // _exit leaves out the exit handlers and the flushing of stdio buffers inherited from the
        // parent, which would otherwise print the same output twice.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100 plus the signal's number, for example 109 for SIGKILL,
    // which stays apart from the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A big playlist: far more than the limits below let through.
Value big_tree() {
    std::string m3u = "#EXTM3U\n";
    // Each channel takes at least 79 bytes of this text, so 20000 of them come to more than 1.5
    // MB, spread over the seven groups G0 to G6.
    for (int i = 0; i < 20000; ++i)
        m3u += "#EXTINF:-1 tvg-id=\"id" + std::to_string(i) + "\" group-title=\"G" + std::to_string(i % 7) +
               "\",Channel " + std::to_string(i) + "\nhttp://example.com/stream/" + std::to_string(i) + "\n";
    return Value(parse_m3u_text(m3u));
}

TEST_F(Saves, AWriteCutShortByTheFileSizeLimitLeavesTheOldFile) {
    const std::string old = "#EXTM3U\n#EXTINF:-1,old\nhttp://old\n";
    const Value tree = big_tree();
    for (auto save : {&save_m3u, &save_json}) {
        const std::string target = path("limited.out");
        write_bytes(QString::fromStdString(target), old);
        // The limit holds for a whole process and a lowered hard limit cannot be raised again
        // without privileges, so it is set in a child. The signal has to be ignored first: its
        // default action would end the child before the write could return an error.
        const int status = in_child([&] {
            // 64 KiB: the first blocks go out, then the write fails with EFBIG.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{64 << 10, 64 << 10};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
            try {
                save(tree, target);
            } catch (const SaveError& e) {
                // Each way out has its own code: 3 for a limit that could not be set, 4 for a
                // SaveError with another reason, 5 for a save that went through. Only the expected
                // error gives 0.
                return std::string(e.reason()).find("cannot write") != std::string::npos ? 0 : 4;
            }
            return 5;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_bytes(QString::fromStdString(target)), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"limited.out"});  // no temporary left
    }
}

TEST_F(Saves, AFolderThatCannotBeWrittenLeavesTheOldFile) {
    QDir(dir.path()).mkdir("ro");
    const QString folder = dir.filePath("ro");
    const std::string target = (folder + "/list.m3u").toStdString();
    const std::string old = "#EXTM3U\n";
    write_bytes(QString::fromStdString(target), old);
    // No write bit for anyone, but reading and entering stay allowed, so it is the creation of
    // files that fails and not the lookup of the path.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther);
    // Qt creates the temporary folder for its owner alone; without these bits another user could
    // not even pass through it to reach the inner folder.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
    // The super-user writes anywhere: the save runs as nobody then.
    if (!test::nobody_can_reach(folder.toStdString())) GTEST_SKIP() << "nobody cannot reach " << folder.toStdString();
    const Value tree = big_tree();
    const int status = test::run_as_nobody([&] {
        try {
            save_m3u(tree, target);
        } catch (const SaveError& e) {
            // rfind with position 0 tests for a prefix: the message has to begin with the quoted
            // target.
            return std::string(e.what()).rfind("Cannot save \"" + target + "\": ", 0) == 0 ? 0 : 4;
        }
        return 5;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(QString::fromStdString(target)), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"list.m3u"});
    // Without the write bit the file inside could not be deleted, and the fixture's folder would
    // stay behind.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner);
}

}  // namespace
