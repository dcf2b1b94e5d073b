// SPDX-License-Identifier: GPL-3.0-or-later
// Location shortcuts, the recent-folders file and the small naming rules of
// the file dialog; no widgets involved.
#include "app/ui/file_dialog/file_dialog_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;

// Checks the plain functions behind the dialog's shortcuts, recent-folders file, labels, free
// names and joined paths against literal expected values. Where a table of cases is enough, a slot
// ending in _data fills the rows and Qt Test runs the slot of the same name once per row, QFETCH
// reading the columns by name and type. The cases that touch files share one temporary directory
// and use file names of their own. encode() pins the file format with literal bytes, and the
// recording cases then use that encoder both to set up a file and to check it. LocationList is
// registered with the meta-type system because it serves as a table column.
Q_DECLARE_METATYPE(vestrel::LocationList)

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing the
// result with non-empty bytes therefore also fails when the file is missing.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folder must exist, since QFile does not create it. QVERIFY returns from this helper
// alone: the failure is recorded, but the calling test goes on. The bytes are flushed when f
// closes at the end of the scope, so the file can be read right after the call.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Both ends are included: numbered(1, 3) gives /r/1, /r/2, /r/3. With from greater than to the
// list is empty.
QStringList numbered(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("/r/%1").arg(i);
    return out;
}

}  // namespace

class TestFileDialogPaths : public QObject {
    Q_OBJECT

private slots:
    void default_locations_data();
    void default_locations();
    void locations_are_read_afresh();
    void encode_data();
    void encode();
    void round_trip();
    void load_data();
    void load();
    void record_data();
    void record();
    void default_location_leaves_file_untouched();
    void junk_is_kept_aside_and_links_replaced();
    void unwritable_file_is_reported();
    void shorten_data();
    void shorten();
    void free_name_data();
    void free_name();
    void join_data();
    void join();

private:
    // Lives as long as the test object, so the rows of a table see the files that earlier rows
    // left there. Tests that depend on a missing file remove it first.
    QTemporaryDir tmp_;
};

void TestFileDialogPaths::default_locations_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<LocationList>("expected");

    // All candidates exist here, even C:\, which must still be left out because the drive scan is
    // not for Linux. /Volumes is offered, so that entry is not tied to Darwin. Mount points take
    // the last part of their path as label.
    QTest::newRow("linux_all") << "Linux"
                               << "/home/u"
                               << QStringList{"/home/u", "/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads",
                                              "/mnt",    "/media",          "/Volumes",          "C:\\"}
                               << LocationList{{"Home", "/home/u"},
                                               {"Desktop", "/home/u/Desktop"},
                                               {"Documents", "/home/u/Documents"},
                                               {"Downloads", "/home/u/Downloads"},
                                               {"mnt", "/mnt"},
                                               {"media", "/media"},
                                               {"Volumes", "/Volumes"}};
    // Missing folders are dropped without a gap, and the rest keep their order.
    QTest::newRow("linux_some_missing") << "Linux"
                                        << "/home/u" << QStringList{"/home/u", "/home/u/Downloads", "/media"}
                                        << LocationList{{"Home", "/home/u"},
                                                        {"Downloads", "/home/u/Downloads"},
                                                        {"media", "/media"}};
    QTest::newRow("darwin_volumes") << "Darwin"
                                    << "/Users/u" << QStringList{"/Users/u", "/Users/u/Desktop", "/Volumes"}
                                    << LocationList{{"Home", "/Users/u"},
                                                    {"Desktop", "/Users/u/Desktop"},
                                                    {"Volumes", "/Volumes"}};
    // The C drive is labelled "C:" while E keeps its backslash as "E:\"; the paths have the
    // backslash in both cases. /mnt exists in this row but is not offered on Windows.
    QTest::newRow("windows_c_and_e_not_d")
        << "Windows"
        << "C:\\Users\\u" << QStringList{"C:\\Users\\u", "C:\\Users\\u\\Documents", "C:\\", "E:\\", "/mnt"}
        << LocationList{
               {"Home", "C:\\Users\\u"}, {"Documents", "C:\\Users\\u\\Documents"}, {"C:", "C:\\"}, {"E:\\", "E:\\"}};
    // The existing drives are given as Z, D, M and expected as D, M, Z: the order comes from the
    // function's own scan, not from the environment. The home folder is missing here, so even Home
    // is left out.
    QTest::newRow("windows_drives_in_order") << "Windows"
                                             << "C:\\Users\\u" << QStringList{"Z:\\", "D:\\", "M:\\"}
                                             << LocationList{{"D:\\", "D:\\"}, {"M:\\", "M:\\"}, {"Z:\\", "Z:\\"}};
    // The home path already ends in a slash. Joining it blindly would ask for "//Desktop", which
    // is not among the existing paths, and the Desktop entry would be lost.
    QTest::newRow("root_home_no_double_slash")
        << "Linux"
        << "/" << QStringList{"/", "/Desktop"} << LocationList{{"Home", "/"}, {"Desktop", "/Desktop"}};
    // With no folder present the list is empty; there is no fallback to the home folder.
    QTest::newRow("nothing_exists") << "FreeBSD"
                                    << "/home/u" << QStringList{} << LocationList{};
}

void TestFileDialogPaths::default_locations() {
    QFETCH(QString, system);
    QFETCH(QString, home);
    QFETCH(QStringList, existing);
    QFETCH(LocationList, expected);
    const QSet<QString> present(existing.begin(), existing.end());
    // System name, home folder and existence check are all handed in, so the rules of each system
    // can be tested on any host without touching its disk. The lambda holds its own copy of the
    // set.
    const LocationEnv env{system, home, [present](const QString& p) { return present.contains(p); }};
    QCOMPARE(default_locations_for(env), expected);
}

// Asks twice with a folder created in between. A list cached at the first call would lack
// Documents at the second.
void TestFileDialogPaths::locations_are_read_afresh() {
    // The real lookup: the per-test HOME, its sub-folders appearing between calls.
    const QString home = QDir::homePath();
    // A guard for the lines below, which create and remove folders in the home directory. If HOME
    // is not the one set up for tests, the function returns here, before it changes anything.
    QVERIFY(home.contains("test-home"));
    QDir().mkpath(home);
    // Clears what an interrupted run may have left. The result is ignored, as the folder is
    // usually absent; rmdir removes nothing but an empty folder.
    QDir(home).rmdir("Documents");
    LocationList first = get_default_locations();
    QVERIFY(!first.empty());
    // The extra parentheses keep the preprocessor from splitting the braced pair at its comma into
    // further macro arguments.
    QCOMPARE(first.front(), (std::pair<QString, QString>{"Home", QDir::toNativeSeparators(home)}));
    for (const auto& l : first) QVERIFY(l.first != "Documents");
    QVERIFY(QDir(home).mkdir("Documents"));
    bool found = false;
    for (const auto& l : get_default_locations())
        found = found || (l.first == "Documents" && l.second == QDir::toNativeSeparators(home + "/Documents"));
    QVERIFY(found);
    // Leaves the home folder without Documents, as the first half of this test needs it on the
    // next run.
    QDir(home).rmdir("Documents");
}

void TestFileDialogPaths::encode_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("one") << QStringList{"/home/u/tv"} << QByteArray(R"(["/home/u/tv"])");
    // The blank after the comma is part of the format. The compact output of QJsonDocument has
    // none, so it would not match these bytes.
    QTest::newRow("several_comma_blank") << QStringList{"/a", "/b", "/c"} << QByteArray(R"(["/a", "/b", "/c"])");
    QTest::newRow("windows_backslashes") << QStringList{"C:\\Users\\u\\TV", "D:\\"}
                                         << QByteArray(R"(["C:\\Users\\u\\TV", "D:\\"])");
    QTest::newRow("quote_and_controls") << QStringList{QString("a\"b\n\t\r\b\f") + QChar(1) + QChar(0x1f) + QChar(0x7f)}
                                        << QByteArray(R"(["a\"b\n\t\r\b\f\u0001\u001f\u007f"])");
    QTest::newRow("latin_and_cjk") << QStringList{QString::fromUtf8("/home/zo\u00eb/\u7535\u89c6")}
                                   << QByteArray(R"(["/home/zo\u00eb/\u7535\u89c6"])");
    // U+1F4FA needs a surrogate pair: less 0x10000 it is 0xF4FA, whose upper ten bits 0x3D give
    // d83d and whose lower ten bits 0xFA give dcfa.
    QTest::newRow("beyond_bmp_as_pair") << QStringList{QString::fromUtf8("/tv/\U0001F4FA")}
                                        << QByteArray(R"(["/tv/\ud83d\udcfa"])");
    // The slash is not written as "\/" and nothing is percent-encoded.
    QTest::newRow("slash_and_percent_plain") << QStringList{"/x/100%/a b"} << QByteArray(R"(["/x/100%/a b"])");
}

void TestFileDialogPaths::encode() {
    QFETCH(QStringList, paths);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encode_recent_paths(paths), bytes);
}

void TestFileDialogPaths::round_trip() {
    const QString file = tmp_.filePath("round.json");
    QFile::remove(file);
    const QStringList paths{QString::fromUtf8("/m\u00fcsik/\U0001F3B5 list"), "C:\\TV\\\"quoted\"", "/plain"};
    // A save puts its folder at the front, so saving in reverse leaves the file in the order of
    // paths. The list of default locations is empty, so no folder is skipped.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) QVERIFY(save_recent_path(*it, file, {}));
    QCOMPARE(load_recent_paths(file), paths);
    const QByteArray bytes = read_bytes(file);
    QVERIFY(!bytes.endsWith('\n'));
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    for (char c : bytes) QVERIFY2(static_cast<unsigned char>(c) < 0x80, "non-ASCII byte written");
}

void TestFileDialogPaths::load_data() {
    QTest::addColumn<QByteArray>("content");  // "<missing>" for no file
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("missing") << QByteArray("<missing>") << QStringList{};
    QTest::newRow("empty_file") << QByteArray("") << QStringList{};
    // Cut off after a complete entry. Nothing is salvaged: a file that does not parse counts as no
    // history at all.
    QTest::newRow("not_json") << QByteArray("[\"/a\", ") << QStringList{};
    QTest::newRow("object") << QByteArray(R"({"paths": ["/a"]})") << QStringList{};
    QTest::newRow("string") << QByteArray(R"("/a")") << QStringList{};
    // One element that is not a string makes the whole list invalid; the two good folders are not
    // kept.
    QTest::newRow("mixed_array") << QByteArray(R"(["/a", 3, "/b"])") << QStringList{};
    QTest::newRow("nested_array") << QByteArray(R"([["/a"]])") << QStringList{};
    QTest::newRow("empty_array") << QByteArray("[]") << QStringList{};
    // Line breaks, indentation and a final newline are accepted on reading, though the encoder
    // writes none of them.
    QTest::newRow("pretty_written_by_hand") << QByteArray("[\n  \"/a\",\n  \"/b\"\n]\n") << QStringList{"/a", "/b"};
    QTest::newRow("escapes") << QByteArray(R"(["C:\\TV", "\u00e9\ud83d\udcfa"])")
                             << QStringList{"C:\\TV", QString::fromUtf8("\u00e9\U0001F4FA")};
}

void TestFileDialogPaths::load() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString file = tmp_.filePath("load.json");
    // The rows share this file name, so without the removal the "missing" row could find the
    // content of an earlier one.
    QFile::remove(file);
    if (content != "<missing>") write_bytes(file, content);
    QCOMPARE(load_recent_paths(file), expected);
}

void TestFileDialogPaths::record_data() {
    QTest::addColumn<QByteArray>("before");  // "<missing>" for no file
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("first_ever") << QByteArray("<missing>") << "/a" << QStringList{"/a"};
    // Ten folders are kept. The list is full with /r/1 to /r/10; the new one goes to the front and
    // /r/10 falls off the end, which leaves 1 + 9.
    QTest::newRow("eleventh_drops_oldest")
        << encode_recent_paths(numbered(1, 10)) << "/r/new" << (QStringList{"/r/new"} + numbered(1, 9));
    QTest::newRow("same_folder_twice") << encode_recent_paths({"/a", "/b"}) << "/a" << QStringList{"/a", "/b"};
    // A folder already listed is moved, not added a second time; the others keep their order.
    QTest::newRow("older_moves_to_front")
        << encode_recent_paths({"/a", "/b", "/c"}) << "/c" << QStringList{"/c", "/a", "/b"};
    // "/a/" and "/a" are different entries, as are "/a" and "/A". No slash is trimmed and no case
    // folded, so the list grows to three.
    QTest::newRow("exact_text_compare") << encode_recent_paths({"/a", "/A"}) << "/a/" << QStringList{"/a/", "/a", "/A"};
    // Content that does not parse counts as an empty list and does not make the save fail.
    QTest::newRow("broken_file_replaced") << QByteArray("{oops") << "/a" << QStringList{"/a"};
    // Fourteen entries, more than the function itself would keep. /r/3 moves to the front, and of
    // the thirteen others the first nine stay: /r/1, /r/2 and /r/4 to /r/10.
    QTest::newRow("long_hand_made_list_cut")
        << encode_recent_paths(numbered(1, 14)) << "/r/3" << (QStringList{"/r/3", "/r/1", "/r/2"} + numbered(4, 10));
}

void TestFileDialogPaths::record() {
    QFETCH(QByteArray, before);
    QFETCH(QString, folder);
    QFETCH(QStringList, after);
    const QString file = tmp_.filePath("sub/record.json");
    QFile::remove(file);
    QDir().mkpath(tmp_.filePath("sub"));
    if (before != "<missing>") write_bytes(file, before);
    // None of the recorded folders is among these, so no row is skipped as a default location.
    const LocationList defaults{{"Home", "/home/u"}, {"mnt", "/mnt"}};
    QVERIFY(save_recent_path(folder, file, defaults));
    QCOMPARE(load_recent_paths(file), after);
    // Loading accepts other layouts as well, so the bytes are compared too: they must be exactly
    // what the encoder gives for the new list.
    QCOMPARE(read_bytes(file), encode_recent_paths(after));
}

void TestFileDialogPaths::default_location_leaves_file_untouched() {
    const LocationList defaults{{"Home", "/home/u"}, {"mnt", "/mnt"}};
    const QString file = tmp_.filePath("untouched.json");
    QFile::remove(file);
    // Skipping a default location still returns true: the result says that nothing failed, not
    // that a file was written.
    QVERIFY(save_recent_path("/mnt", file, defaults));
    QVERIFY(!QFileInfo::exists(file));  // never written with an empty array

    const QByteArray before = encode_recent_paths({"/a", "/b"});
    write_bytes(file, before);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Dates the file far back, so that a rewrite shows in its time stamp even if the bytes
        // come out the same. setFileTime needs an open file, and the inner scope closes it before
        // the next save.
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
    }
    QVERIFY(save_recent_path("/home/u", file, defaults));
    QCOMPARE(read_bytes(file), before);
    QCOMPARE(QFileInfo(file).lastModified().toSecsSinceEpoch(), qint64(1000000000));
    // A default location is only skipped when it matches exactly.
    QVERIFY(save_recent_path("/home/u/", file, defaults));
    // With the trailing slash the folder no longer equals the default "/home/u", so it is recorded
    // like any other.
    QCOMPARE(load_recent_paths(file), (QStringList{"/home/u/", "/a", "/b"}));
}

void TestFileDialogPaths::junk_is_kept_aside_and_links_replaced() {
    // A file that is not a list of folders is replaced, but kept aside first.
    const QString file = tmp_.filePath("junk/recent_paths.json");
    QDir().mkpath(tmp_.filePath("junk"));
    write_bytes(file, "{\"not\": \"a list\"}");
    QVERIFY(save_recent_path("/a", file, {}));
    QCOMPARE(read_bytes(file), QByteArray("[\"/a\"]"));
    // The old bytes are kept exactly, under the file's own name with ".broken" added.
    QCOMPARE(read_bytes(file + ".broken"), QByteArray("{\"not\": \"a list\"}"));
    // A valid list is no junk: nothing more is put aside.
    QVERIFY(save_recent_path("/b", file, {}));
    QVERIFY(!QFileInfo::exists(file + ".broken.1"));

    // A link is replaced by a file of its own; its target stays as it was.
    const QString target = tmp_.filePath("junk/target.json");
    write_bytes(target, "[\"/t\"]");
    const QString linked = tmp_.filePath("junk/linked.json");
    QVERIFY(QFile::link(target, linked));
    QCOMPARE(load_recent_paths(linked), QStringList{"/t"});
    // The save reads the old list through the link, which is why "/t" appears in the new file, but
    // it puts the result at the link's own path and not into the target.
    QVERIFY(save_recent_path("/c", linked, {}));
    QVERIFY(!QFileInfo(linked).isSymLink());
    QCOMPARE(read_bytes(linked), QByteArray("[\"/c\", \"/t\"]"));
    QCOMPARE(read_bytes(target), QByteArray("[\"/t\"]"));
}

void TestFileDialogPaths::unwritable_file_is_reported() {
    // The file's folder is a plain file: the write must fail without a crash
    // and without touching anything.
    const QString blocker = tmp_.filePath("blocker");
    write_bytes(blocker, "x");
    // A path that leads through a plain file can be neither opened nor created. Unlike missing
    // write permission, this also fails for a user with full rights.
    QVERIFY(!save_recent_path("/a", blocker + "/recent_paths.json", {}));
    QCOMPARE(read_bytes(blocker), QByteArray("x"));
}

void TestFileDialogPaths::shorten_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");

    // Despite its name this string has 46 characters, which the next line confirms. The row below
    // takes the first 45.
    const QString p45 = "/home/someone/Videos/playlists/archive/2024/tv";
    QCOMPARE(p45.size(), 46);
    // The label is the end of the path: 45 - 30 = 15 characters are dropped from the front, and no
    // ellipsis marks the cut.
    QTest::newRow("45_chars_last_30") << p45.left(45) << p45.left(45).right(30);
    // The slash and 29 letters make exactly 30, the longest path shown whole. The next row adds
    // one character and loses the slash in front.
    const QString p30 = QString("/") + QString(29, 'a');
    QTest::newRow("exactly_30_whole") << p30 << p30;
    QTest::newRow("31_chars") << p30 + "b" << (QString(29, 'a') + "b");
    QTest::newRow("short") << "/tv"
                           << "/tv";
    // Thirty characters, each a surrogate pair: counted as characters, not units.
    QString emoji;
    for (int i = 0; i < 30; ++i) emoji += QString::fromUtf8("\U0001F4FA");
    // These are 60 UTF-16 units. A limit counted in units would halve the label.
    QTest::newRow("beyond_bmp_counts_once") << emoji << emoji;
    // 32 characters in 62 units. The two in front go, and no surrogate pair is split.
    QTest::newRow("beyond_bmp_cut_whole") << "/x" + emoji << emoji;
}

void TestFileDialogPaths::shorten() {
    QFETCH(QString, path);
    QFETCH(QString, label);
    QCOMPARE(shorten_recent_label(path), label);
}

void TestFileDialogPaths::free_name_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");

    QTest::newRow("empty_folder") << QStringList{} << "New folder";
    // The first number tried is 1, not 2.
    QTest::newRow("first_taken") << QStringList{"New folder"} << "New folder 1";
    // The lowest free number is taken, so a gap is filled and the highest number in use does not
    // matter.
    QTest::newRow("gap_at_1") << QStringList{"New folder", "New folder 2"} << "New folder 1";
    QTest::newRow("run") << QStringList{"New folder", "New folder 1", "New folder 2"} << "New folder 3";
    // The plain name is tried first, whatever numbered names exist.
    QTest::newRow("only_numbered_taken") << QStringList{"New folder 1"} << "New folder";
    QTest::newRow("other_case_is_other_name") << QStringList{"new folder"} << "New folder";
}

void TestFileDialogPaths::free_name() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    const QString folder = "/f";
    QStringList full;
    // The callback is asked about full paths with native separators and compares plain text, so
    // the existing names must be stored in that same form or none would match.
    for (const QString& e : existing) full << QDir::toNativeSeparators(folder + "/" + e);
    QCOMPARE(free_folder_name(folder, [full](const QString& p) { return full.contains(p); }), name);
}

void TestFileDialogPaths::join_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << "/a/b"
                           << "list.m3u"
                           << "/a/b/list.m3u";
    // A folder that already ends in a slash gets no second one.
    QTest::newRow("folder_with_trailing_slash") << "/"
                                                << "list.m3u"
                                                << "/list.m3u";
    // An absolute name replaces the folder altogether, so a full path typed as a name leads where
    // it says.
    QTest::newRow("absolute_name_wins") << "/a/b"
                                        << "/tmp/x.m3u"
                                        << "/tmp/x.m3u";
    // The ".." is kept as typed; the text is joined, not resolved.
    QTest::newRow("relative_parts_kept") << "/a/b"
                                         << "../x.json"
                                         << "/a/b/../x.json";
    QTest::newRow("no_extension_added") << "/a"
                                        << "name"
                                        << "/a/name";
}

void TestFileDialogPaths::join() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(join_path(folder, name), joined);
}

// Creates a QCoreApplication, so the tests need no display. The generated moc code is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFileDialogPaths)
#include "test_file_dialog_paths.moc"
