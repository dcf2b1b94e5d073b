// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/document/emw_file_utils.h"
#include "app/document/file_input.h"
#include "app/document/file_names.h"
#include "tests/document/test_support.h"

using namespace vestrel;
using vestrel::test::read_bytes;
using vestrel::test::summary;
using vestrel::test::write_bytes;

namespace {

// googletest builds a new fixture for each test, so each starts with an empty folder, which goes
// away with the fixture. path() only forms a name and creates nothing, which is how tests get a
// missing file; put() writes the bytes and returns the path.
class Files : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string put(const char* name, std::string_view bytes) const {
        write_bytes(dir.filePath(name), bytes);
        return path(name);
    }
};

// One row of the detection table: the file's raw bytes, and the tree they must give in the
// notation of summary().
struct DetectCase {
    const char* label;
    std::string bytes;
    std::string expected;
};

TEST_F(Files, LoadFileChoosesTheFormByContent) {
    const std::vector<DetectCase> cases = {
        {"json", "{\"G\": {\"_channels\": []}}", "{G:{_channels:[]}}"},
        {"json after unicode white space", "\n\u00a0\u3000 {\"a\": \"b\"}\u2029\n", "{a:\"b\"}"},
        {"json after a byte-order mark", "\xEF\xBB\xBF{\"a\": \"b\"}", "{a:\"b\"}"},
        {"json array is read as m3u", "[{\"name\": \"x\"}]", "{}"},
        {"m3u holding json later", "#EXTM3U\n{\"a\": 1}\n", "{}"},
        {"the default form keeps such lines", "[1]", "{_m3u_header:\"\n[1]\"}"},
        {"m3u", "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n", "{_channels:[A<http://a>]}"},
        {"white space only", " \n\t\u3000", "{}"},
        {"empty", "", "{}"},
    };
    for (const DetectCase& c : cases) {
        std::string p = put("in.m3u", c.bytes);
        const bool plain = c.expected.find("_m3u_header") == std::string::npos;
        EXPECT_EQ(summary(Value(plain ? load_file(p, false, test::kPlain) : load_file(p, false))), c.expected)
            << c.label;
    }
}

// The second argument marks a new file. With true, even text that would fail to parse gives an
// empty tree; with false, a path where nothing exists gives an empty tree too, and no error.
TEST_F(Files, NewOrMissingFileGivesAnEmptyTree) {
    std::string p = put("broken.json", "{ not json");
    EXPECT_TRUE(load_file(p, true)->empty());  // not read at all
    EXPECT_TRUE(load_file(path("nothing-here.m3u"), false)->empty());
}

TEST_F(Files, LoadErrorsSayWhatAndWhere) {
    struct Case {
        const char* label;
        std::string path;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"broken json", put("a.json", "{\n  \"a\": [1,\n  2,,\n]}"), {"Error loading file: ", "a.json", "line 3"}},
        {"invalid utf-8 in m3u",
         put("b.m3u", "#EXTM3U\n#EXTINF:-1,\xe9t\xe9\nu\n"),
         {"Error loading file: ", "b.m3u", "UTF-8", "offset 19", "line 2"}},
        {"invalid utf-8 in json", put("c.json", "{\"a\": \"\xff\"}"), {"Error loading file: ", "UTF-8", "offset 7"}},
        {"a folder", dir.path().toStdString(), {"Error loading file: ", "folder"}},
    };
    for (const Case& c : cases) {
        try {
            load_file(c.path, false);
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining rows still run.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const LoadError& e) {
            std::string m = e.what();
            EXPECT_EQ(m.rfind("Error loading file: ", 0), 0u) << m;
            for (const std::string& part : c.parts) EXPECT_NE(m.find(part), std::string::npos) << c.label << ": " << m;
            // The message has to stay on a single line, whatever the parser reported.
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
    }
}

// The file reader works in blocks; lines and CR LF pairs cut by a block end
// must read exactly as the same text in one piece.
TEST_F(Files, BlockBoundariesDoNotChangeTheResult) {
    // The group title holds a two-byte and a three-byte character, so a block end can also fall
    // inside a character. The option line after every fifth entry varies the spacing of the line
    // ends.
    std::string body;
    for (int i = 0; i < 9000; ++i) {
        body += "#EXTINF:-1 tvg-id=\"id" + std::to_string(i) + "\" group-title=\"G" + std::to_string(i % 7) +
                "/\u00e4\u4e2d\",Channel \u00fc " + std::to_string(i) + "\r\n";
        if (i % 5 == 0) body += "#EXTVLCOPT:http-user-agent=Mozilla\r\n";
        body += "http://example.com/stream/" + std::to_string(i) + ".m3u8\r\n";
    }
    // One line of about 1.5 million bytes, ended by a bare CR. Placed before and after the body,
    // it tests a line far longer than its neighbours and a file that mixes line-end styles.
    const std::string long_line = "#EXTINF:-1 tvg-logo=\"" + std::string(1500000, 'L') + "\",Long\rhttp://long\r";
    const std::vector<std::string> variants = {
        body, "x" + body, "xy" + body, body + long_line, long_line + body,
    };
    // Every offset of the CR LF pair near the first block end.
    std::vector<std::string> all = variants;
    // Twenty shifts, from 0 to 133 spaces in steps of 7. Each moves the whole body against the
    // reader's fixed block ends, so other bytes land on them.
    for (int pad = 0; pad < 140; pad += 7) all.push_back(std::string(static_cast<std::size_t>(pad), ' ') + body);
    // Here CR is the only line end left. The former LF becomes a space, so each line but the first
    // starts with one.
    std::string cr_only = body;
    for (char& ch : cr_only)
        if (ch == '\n') ch = ' ';
    all.push_back(cr_only);

    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string p = put("big.m3u", all[i]);
        // The text parser sees the variant in one piece and sets the expected tree. load_file must
        // agree as well, since no variant opens with a brace.
        std::string from_file = summary(Value(parse_m3u_to_dict(p)));
        std::string from_text = summary(Value(parse_m3u_text(all[i])));
        ASSERT_EQ(from_file, from_text) << "variant " << i;
        EXPECT_EQ(summary(Value(load_file(p, false))), from_text) << "variant " << i;
    }
}

TEST_F(Files, InvalidUtf8AfterTheFirstBlockIsFoundWithItsOffset) {
    std::string text = "#EXTM3U\n";
    while (text.size() < (3u << 20)) text += "#EXTINF:-1,Channel\nhttp://example.com/x\n";
    // The bad byte follows the 11 bytes of "#EXTINF:-1,". The header is 8 bytes and each repeated
    // entry 40, so the loop stops after 78643 entries at exactly 3145728 bytes, and the expected
    // offset is 3145739. It must count from the start of the file, not of a block.
    const std::size_t bad = text.size() + 11;
    text += "#EXTINF:-1,\xc0\xaf\nhttp://y\n";
    std::string p = put("late.m3u", text);
    try {
        load_file(p, false);
        FAIL() << "no error";
    } catch (const LoadError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("offset " + std::to_string(bad)), std::string::npos) << m;
    }
}

TEST_F(Files, SavesReplaceTheFileWhole) {
    MapRef root = parse_m3u_text("#EXTINF:-1 group-title=\"G\",A\nhttp://a\n");
    std::string m3u = path("out.m3u");
    std::string json = path("out.json");
    save_m3u(Value(root), m3u);
    save_json(Value(root), json);
    EXPECT_EQ(read_bytes(QString::fromStdString(m3u)), "#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\nhttp://a\n");
    std::string written = read_bytes(QString::fromStdString(json));
    EXPECT_EQ(written, to_json_text(Value(root)));
    // The saved JSON ends at its closing brace, with no newline after it.
    EXPECT_EQ(written.back(), '}');
    // JSON written and read again is the same tree, to the byte.
    EXPECT_EQ(to_json_text(Value(load_file(json, false))), written);
    save_json(Value::new_map(), json);
    EXPECT_EQ(read_bytes(QString::fromStdString(json)), "{}");
    // An empty tree is the header alone: what the start screen's new file holds.
    save_m3u(Value::new_map(), m3u);
    EXPECT_EQ(read_bytes(QString::fromStdString(m3u)), "#EXTM3U\n");
}

TEST_F(Files, FailedSaveLeavesTheOldFile) {
    std::string target = put("keep.m3u", "#EXTM3U\nold content\n");
    // The good channel comes first, so the save meets the unwritable one only part-way through the
    // tree. chans refers to the list inside root, so pushing to it changes the tree that is saved.
    MapRef root = parse_m3u_text("#EXTINF:-1,A\nhttp://a\n");
    // A channel whose field holds a list cannot be written as M3U.
    ListRef chans = root->get("_channels").list_ref();
    MapRef bad = Map::make();
    bad->set("name", Value("bad"));
    bad->set("tvg-logo", Value::new_list());
    chans->push_back(Value(bad));
    EXPECT_THROW(save_m3u(Value(root), target), SaveError);
    EXPECT_EQ(read_bytes(QString::fromStdString(target)), "#EXTM3U\nold content\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.m3u"});  // no temporary left behind

    // A folder that cannot exist (its parent is a file).
    try {
        // target is a plain file, so nothing can be created beneath it. The save after this one
        // names an existing folder as its target; the last check covers both.
        save_json(Value(root), target + "/sub.json");
        FAIL() << "no error";
    } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot save"), std::string::npos) << e.what();
    }
    EXPECT_THROW(save_json(Value(root), dir.path().toStdString()), SaveError);
    EXPECT_EQ(read_bytes(QString::fromStdString(target)), "#EXTM3U\nold content\n");
}

// Callers that word their own message (the start screen's "Could not create")
// take reason(): the message without the save's own lead, whatever failed.
TEST_F(Files, AFailedSaveGivesItsReasonWithoutTheLead) {
    std::string file = put("a.m3u", "#EXTM3U\n");
    MapRef unwritable = Map::make();
    unwritable->set("_channels", Value::new_list());
    unwritable->get("_channels").list()->push_back(Value("not a record"));
    struct Case {
        const char* what;
        std::string target;
        Value root;
    };
    // The failures come from different stages: the tree itself, the target, its parent, and a name
    // of 304 characters where common file systems stop at 255. Each must still give a reason.
    const Case cases[] = {
        {"a tree M3U cannot hold", path("b.m3u"), Value(unwritable)},
        {"a folder", dir.path().toStdString(), Value::new_map()},
        {"a parent that is a file", file + "/c.m3u", Value::new_map()},
        {"a name longer than the file system allows", dir.filePath(QString(300, 'n') + ".m3u").toStdString(),
         Value::new_map()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            save_m3u(c.root, c.target);
            ADD_FAILURE() << "no error";
        } catch (const SaveError& e) {
            std::string reason = e.reason();
            EXPECT_FALSE(reason.empty());
            // Exact equality: what() is the lead with the quoted target, followed by reason() and
            // nothing else.
            EXPECT_EQ(std::string(e.what()), "Cannot save \"" + c.target + "\": " + reason);
        }
    }
}

}  // namespace

namespace {

// A device that takes a few bytes and then fails, like a full disk.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Takes what still fits and reports a short count, as a nearly full disk does; only the next
    // call returns -1. With room 10 and 64 bytes offered, 10 are taken, then the following write
    // fails.
    qint64 writeData(const char*, qint64 len) override {
        if (room_ <= 0) {
            setErrorString("No space left on device");
            return -1;
        }
        qint64 n = std::min(len, room_);
        room_ -= n;
        return n;
    }

private:
    qint64 room_;
};

TEST(DeviceSinkTest, AFailingDeviceIsAnErrorNotASilentShortFile) {
    MapRef root = parse_m3u_text("#EXTINF:-1 group-title=\"G\",A\nhttp://a\n");
    // Room 0 fails at the first write, the others after a partial one. The printed tree must stay
    // longer than 100 bytes, or the last round would have nothing to fail on.
    for (qint64 room : {qint64{0}, qint64{10}, qint64{100}}) {
        FailingDevice dev(room);
        DeviceSink sink(dev, 64);
        try {
            print_json_data(Value(root), sink);
            // Kept inside the try because the error may surface only when the last held bytes go
            // out.
            sink.flush();
            ADD_FAILURE() << "no error with room " << room;
        } catch (const SaveError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        }
    }
}

// Big files are read on several threads: what comes back is the file as it
// is when read, also when it has been cut short or has grown since it was
// opened, and after a first block has been read on its own (as load_file does).
TEST_F(Files, ReadingAWholeBigFileGivesItsBytesInOrder) {
    auto bytes = [](std::size_t n, std::size_t salt) {
        std::string b(n, '\0');
        // Mixing in the higher bits of the position keeps the pattern from repeating every 256
        // bytes, so pieces put back in the wrong order show up. Position 0 gives 0 and position
        // 512 gives 1. The salt sets the appended bytes apart from the file's beginning.
        for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<char>((k ^ (k >> 9) ^ (k >> 17) ^ salt) & 0xFF);
        return b;
    };
    const std::size_t kMiB = 1 << 20;
    const std::string original = bytes(37 * kMiB + 123, 0), more = bytes(3 * kMiB + 5, 0x5A);
    struct Case {
        const char* label;
        std::size_t first_block;  // read before read_all
        std::size_t cut_to;       // the file cut to this size after opening, unless 0
        bool grown;               // more appended after opening
    };
    const Case cases[] = {
        {"as opened", 0, 0, false},
        {"after a first block", kMiB, 0, false},
        {"cut short, still big", 0, 20 * kMiB + 7, false},
        {"cut short to a small file", kMiB, 5 * kMiB, false},
        {"grown", kMiB, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string p = put("big.bin", original);
        // Opened before the file is cut or extended below, so a size noted at opening would be out
        // of date by the time of reading.
        file_input::InputFile in(p);
        std::string expected = original;
        if (c.cut_to) {
            ASSERT_TRUE(QFile::resize(QString::fromStdString(p), static_cast<qint64>(c.cut_to)));
            expected.resize(c.cut_to);
        }
        // The QFile closes at the end of this block, which puts the appended bytes in the file
        // before reading starts.
        if (c.grown) {
            QFile f(QString::fromStdString(p));
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(more.data(), static_cast<qint64>(more.size()));
            expected += more;
        }
        file_input::ReadBuffer buf;
        // read_all continues in the same buffer after this first block; the length check against
        // the whole file would catch a block lost or read twice.
        if (c.first_block) in.read_some(buf, c.first_block);
        in.read_all(buf);
        EXPECT_TRUE(in.eof());
        ASSERT_EQ(buf.len, expected.size());
        // A plain comparison, because EXPECT_EQ would print megabytes on a mismatch.
        EXPECT_TRUE(buf.view() == expected);
    }
}

// JSON files are read mapped, with the parser's padding in zero pages after
// the file: files ending at, just before and just after a page's end read
// whole, and so does a mark in front.
TEST_F(Files, MappedJsonEndingAtEveryPlaceOfAPage) {
    const long page = sysconf(_SC_PAGESIZE);
    for (long size : {page, page - 1, page + 1, 2 * page - 20, 3 * page, 3 * page - 63, 3 * page - 64, 3 * page + 64})
        for (bool mark : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (mark ? " with a mark" : ""));
            const std::string lead = std::string(mark ? "\xEF\xBB\xBF" : "") + "{\"a\": \"";
            const std::string text = lead + std::string(static_cast<std::size_t>(size) - lead.size() - 2, 'x') + "\"}";
            ASSERT_EQ(text.size(), static_cast<std::size_t>(size));
            const std::string p = put("edge.json", text);
            const Value v(load_file(p, false));
            ASSERT_TRUE(v.map() && v.map()->find(Key("a")));
            EXPECT_EQ(v.map()->find(Key("a"))->str().size(), text.size() - lead.size() - 2);
            EXPECT_EQ(summary(read_json_file(p)), summary(v));
        }
}

// A JSON playlist of about bytes, valid to its end, its records apart by
// between.
std::string big_json(std::size_t bytes, const char* between = ", ") {
    std::string t = "{\"_channels\": [";
    for (std::size_t i = 0; t.size() < bytes; ++i)
        t += (i ? between : "") + std::string("{\"name\": \"Channel ") + std::to_string(i) +
             "\", \"url\": \"http://host/" + std::to_string(i) + "\"}";
    return t + "]}";
}

// Cut short by another program while mapped, the file gives the reader's
// error instead of SIGBUS: first with the cut made between mapping and
// reading, then with cuts racing a whole load.
TEST_F(Files, AMappedFileCutShortByAnotherProgramIsAnError) {
    const std::string text = big_json(24u << 20);
    {
        const std::string p = put("cut.json", text);
        file_input::InputFile in(p);
        file_input::MappedFile mapped(in);
        ASSERT_TRUE(mapped.ok());
        try {
            mapped.with_guard([&] {
                ASSERT_EQ(QProcess::execute("truncate", {"-s", "5000", QString::fromStdString(p)}), 0);
                std::size_t sum = 0;
                for (std::size_t i = 0; i < mapped.size(); i += 512)
                    sum += static_cast<unsigned char>(static_cast<const volatile char*>(mapped.data())[i]);
                EXPECT_GT(sum, 0u);
            });
            ADD_FAILURE() << "no error for a file cut short";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
        }
    }
    // Records one a line are scanned on several threads too.
    const std::string lines = big_json(24u << 20, ",\n  ");
    std::size_t cut_during = 0;
    for (const std::string* input : {&text, &lines})
        for (int delay_ms : {0, 2, 5, 10, 20, 40, 80}) {
            SCOPED_TRACE(std::to_string(delay_ms) + (input == &lines ? " ms, records one a line" : " ms"));
            const std::string p = put("race.json", *input);
            QProcess cut;
            cut.start("sh", {"-c", QString("sleep %1; truncate -s 70000 \"$0\"").arg(delay_ms / 1000.0),
                             QString::fromStdString(p)});
            ASSERT_TRUE(cut.waitForStarted(5000));
            try {
                const Value v(load_file(p, false));
                ASSERT_TRUE(v.map());
            } catch (const LoadError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(p), std::string::npos) << what;
                ++cut_during;
            }
            ASSERT_TRUE(cut.waitForFinished(10000));
        }
    // The cut made before the read starts at the latest: an error every time.
    const std::string p = put("race.json", text);
    ASSERT_EQ(QProcess::execute("truncate", {"-s", "70000", QString::fromStdString(p)}), 0);
    EXPECT_THROW(load_file(p, false), LoadError);
    RecordProperty("cut_during_the_read", static_cast<int>(cut_during));
}

// Unlike load_file, this reader accepts an array at the top and throws for text that is not JSON
// and for a missing file, instead of turning to M3U or an empty tree.
TEST_F(Files, PlainJsonReadingTakesAnyValueAndAMark) {
    EXPECT_EQ(summary(read_json_file(put("a.json", "\xEF\xBB\xBF[1, {\"a\": null}]"))), "[1,{a:null}]");
    EXPECT_THROW(read_json_file(put("b.json", "#EXTM3U\n")), FileError);
    EXPECT_THROW(read_json_file(path("missing.json")), FileError);
}

// The form a save writes goes by the extension, whatever its case: .m3u8 is
// M3U in UTF-8 like .m3u.
TEST(SaveForms, GoByTheExtension) {
    const std::vector<std::pair<const char*, SaveForm>> cases = {
        {".m3u", SaveForm::M3u},  {".M3U8", SaveForm::M3u}, {".m3u8", SaveForm::M3u}, {".Json", SaveForm::Json},
        {".txt", SaveForm::None}, {".", SaveForm::None},    {"", SaveForm::None},     {".m3u9", SaveForm::None},
    };
    for (const auto& [ext, form] : cases) EXPECT_EQ(save_form(ext), form) << ext;
}

// ---- what a save may replace ----
//
// A save renames a new file over its target. Anything that is not a plain
// file (a device, a pipe, a socket, or a link to one) must be refused before
// a byte is written, and left exactly as it was; a link to a plain file is
// written through and stays a link.

namespace fs = std::filesystem;

enum class Target { Regular, LinkToRegular, LinkToDevice, Fifo, Socket, DanglingLink, Folder };
enum class Form { M3u, Json };

struct TargetCase {
    const char* label;
    Target target;
    Form form;
    const char* reason;  // part of the error, or nullptr when the save goes through
};

std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.label; }

class SaveTargets : public testing::TestWithParam<TargetCase> {
protected:
    QTemporaryDir dir;
    fs::path at(const char* name) const { return fs::path(dir.path().toStdString()) / name; }
    // The names in the folder, hidden ones too.
    std::string names() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name)
            .join(QLatin1Char(' '))
            .toStdString();
    }

    // What lies at p, for comparing before and after.
    static std::string picture(const fs::path& p) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        switch (st.type()) {
        case fs::file_type::not_found: return "nothing";
        case fs::file_type::symlink: return "link to " + fs::read_symlink(p).string();
        case fs::file_type::regular: return "file: " + read_bytes(QString::fromStdString(p.string()));
        case fs::file_type::directory: return "folder";
        case fs::file_type::character: return "character device";
        case fs::file_type::fifo: return "fifo";
        case fs::file_type::socket: return "socket";
        default: return "other";
        }
    }
};

TEST_P(SaveTargets, OnlyPlainFilesAreReplaced) {
    const TargetCase& c = GetParam();
    const std::string old_text = "#EXTM3U\nold\n";
    fs::path target = at(c.form == Form::M3u ? "out.m3u" : "out.json");
    fs::path behind;  // what a link points at
    int socket_fd = -1;
    switch (c.target) {
    case Target::Regular: write_bytes(QString::fromStdString(target.string()), old_text); break;
    case Target::LinkToRegular:
        behind = at("real.m3u");
        write_bytes(QString::fromStdString(behind.string()), old_text);
        fs::create_symlink("real.m3u", target);
        break;
    case Target::LinkToDevice:
        // Only a node made here, never the system's /dev/null: if the
        // save replaced it, only this copy would be lost.
        if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
        behind = at("null");
        if (mknod(behind.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        fs::create_symlink(behind, target);
        break;
    case Target::Fifo: ASSERT_EQ(mkfifo(target.c_str(), 0644), 0) << std::strerror(errno); break;
    case Target::Socket: {
        socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(target.string().size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, target.c_str());
        ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        break;
    }
    case Target::DanglingLink: fs::create_symlink("gone.m3u", target); break;
    case Target::Folder: fs::create_directory(target); break;
    }
    const std::string before = picture(target), before_behind = behind.empty() ? "" : picture(behind);
    const std::string names_before = names();

    const MapRef root = parse_m3u_text("#EXTINF:-1,A\nhttp://a\n");
    StringSink m3u;
    write_m3u_header(Value(root), m3u, test::kPlain);
    write_m3u_recursive(Value(root), m3u, test::kPlain);
    const std::string expected = c.form == Form::M3u ? m3u.text() : to_json_text(Value(root));
    std::string error;
    try {
        if (c.form == Form::M3u) {
            save_m3u(Value(root), target.string());
        } else {
            save_json(Value(root), target.string());
        }
    } catch (const SaveError& e) {
        error = e.what();
    }
    if (socket_fd >= 0) close(socket_fd);

    if (!c.reason) {
        EXPECT_EQ(error, "");
        if (c.target == Target::LinkToRegular) {
            EXPECT_EQ(picture(target), before) << "the link stays a link";
            EXPECT_EQ(picture(behind), "file: " + expected);
        } else {
            EXPECT_EQ(picture(target), "file: " + expected);
        }
    } else {
        EXPECT_EQ(error.rfind("Cannot save \"" + target.string() + "\": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(picture(target), before);
        if (!behind.empty()) {
            EXPECT_EQ(picture(behind), before_behind);
        }
    }
    // No temporary file left beside it, nothing made at a dangling link's end.
    EXPECT_EQ(names(), names_before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveTargets,
    testing::Values(TargetCase{"regular_m3u", Target::Regular, Form::M3u, nullptr},
                    TargetCase{"regular_json", Target::Regular, Form::Json, nullptr},
                    TargetCase{"link_to_regular_m3u", Target::LinkToRegular, Form::M3u, nullptr},
                    TargetCase{"link_to_regular_json", Target::LinkToRegular, Form::Json, nullptr},
                    TargetCase{"link_to_device_m3u", Target::LinkToDevice, Form::M3u, "it is a device"},
                    TargetCase{"link_to_device_json", Target::LinkToDevice, Form::Json, "it is a device"},
                    TargetCase{"fifo_m3u", Target::Fifo, Form::M3u, "it is a pipe"},
                    TargetCase{"fifo_json", Target::Fifo, Form::Json, "it is a pipe"},
                    TargetCase{"socket_m3u", Target::Socket, Form::M3u, "it is a socket"},
                    TargetCase{"socket_json", Target::Socket, Form::Json, "it is a socket"},
                    TargetCase{"dangling_link_m3u", Target::DanglingLink, Form::M3u, "does not exist"},
                    TargetCase{"dangling_link_json", Target::DanglingLink, Form::Json, "does not exist"},
                    TargetCase{"folder_m3u", Target::Folder, Form::M3u, "it is a folder"},
                    TargetCase{"folder_json", Target::Folder, Form::Json, "it is a folder"}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.label); });

}  // namespace
