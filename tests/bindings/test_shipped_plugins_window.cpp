// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped plug-ins' menu functions on a real editor window, as the
// "Plugins" menu runs them: each run is one undo step, "Select" selects the
// rows it says, and the pop-ups say how many and where. The functions that
// ask get their real questions answered with QTest from inside the nested
// event loop each question waits in.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>

#include "app/document/value.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/json_writer.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/search_bar.h"
#include "tests/bindings/bindings_test_support.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vestrel;
using test::button;
namespace fs = std::filesystem;

namespace {

// News: two channels and a copy of the first by URL; Sports: a copy of the
// second; the top level: one of its own.
const char* kPlaylist = R"(#EXTM3U
#EXTINF:-1 group-title="News",Channel 10
http://x.invalid/1
#EXTINF:-1 group-title="News",channel 2
http://x.invalid/2
#EXTINF:-1 group-title="News",Channel 1
http://x.invalid/1
#EXTINF:-1 group-title="Sports",Channel 2 again
http://x.invalid/2
#EXTINF:-1,Top
http://x.invalid/top
)";

// The level must be a map with a "_channels" list whose entries are maps with a text "name";
// nothing here checks for a missing one. Names come out in list order, so a comparison also checks
// the order.
std::vector<std::string> channel_names(const Value& level) {
    std::vector<std::string> out;
    for (const Value& ch : *level.map()->get("_channels").list()) out.emplace_back(ch.map()->get("name").str());
    return out;
}

// One field of every channel of a level, "-" where a channel has none.
QStringList field_values(const Value& level, const char* field) {
    QStringList out;
    // find() gives a pointer that can be null, which tells a missing field from one holding an
    // empty text.
    for (const Value& ch : *level.map()->get("_channels").list()) {
        const Value* v = ch.map()->find(field);
        out.append(v && v->is_string() ? QString::fromUtf8(v->str().data(), qsizetype(v->str().size()))
                                       : QStringLiteral("-"));
    }
    return out;
}

// What the user does to close a question: "ok", "cancel" or "escape".
void close_with(Popup* p, const QString& how) {
    // A button that is not there ends in dismiss(), so the question still closes and the function
    // waiting on it can go on.
    QPushButton* b = button(p, how);
    if (how == QLatin1String("escape")) QTest::keyClick(p, Qt::Key_Escape);
    else if (b) QTest::mouseClick(b, Qt::LeftButton);
    else p->dismiss();
}

// The message of a pop-up: its labels but the title.
QString message_of(Popup* p) {
    QString text;
    // The title label is told apart by its text alone, and the other labels are joined without a
    // separator. A message label that repeated the title would be left out too.
    for (QLabel* label : p->findChildren<QLabel*>())
        if (label->text() != p->title()) text += label->text();
    return text;
}

}  // namespace

// Runs the plug-in functions against one window, one configuration and one plug-in manager shared
// by the whole run, while each test gets a newly opened editor on the same playlist file. A
// function that asks nothing goes through run(); one that asks goes through run_answering(), whose
// timer fires in the question's nested event loop and calls answer_next() to act on the top
// pop-up. Mistakes met in there are collected in problems_, because a QCOMPARE inside a callback
// could not end the test function. Results are then read from the document tree, the list rows,
// the undo history and the pop-up left open.
class TestShippedPluginsWindow : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    // Runs once before the tests; when it fails, Qt Test runs none of them. The check of the
    // environment must stay first, because the code below it empties the plug-ins directory.
    void initTestCase() {
        if (!qEnvironmentVariable("HOME").contains("test-home") || qEnvironmentVariableIsEmpty("VESTREL_SOURCE_DIR"))
            QFAIL("run this test through ctest");
        style_manager().set_style(true);
        const fs::path dir = get_plugins_dir();
        // Emptied first so that only the four plug-ins copied below are there to load, and so that
        // copy_file does not meet a file left by an earlier run, which it would refuse to
        // overwrite.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        const fs::path shipped = fs::path(qEnvironmentVariable("VESTREL_SOURCE_DIR").toStdString()) / "plugins";
        for (const char* name : {"sort_channels.py", "duplicates.py", "find_replace.py", "renumber.py"})
            fs::copy_file(shipped / name, dir / name);
        playlist_ = work_.filePath("dups.m3u");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before init() opens the file.
        std::ofstream(playlist_.toStdString()) << kPlaylist;
        config_ = std::make_unique<ConfigManager>();
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        // Loading comes after the copying, so that it finds the files, and before any test,
        // because run() looks functions up in what was loaded.
        manager_->load_plugins();
        window_.resize(1200, 800);
        window_.show();
        set_main_window(&window_);
        // Only set up here. run_answering() starts the timer and stops it again, so pop-ups left
        // open after a run are not touched by it.
        answering_.setInterval(10);
        connect(&answering_, &QTimer::timeout, this, [this] { answer_next(); });
    }

    // Runs before each test function and each data row. Opening the file again drops the edits of
    // the row before, so every history starts empty.
    void init() {
        const QString error = open_editor();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Runs after a failed comparison too, which returns from the test early and can leave a pop-up
    // open or problems noted. Without this they would be counted against the next row. What the
    // forms remember is not reset here, so it carries over between tests.
    void cleanup() {
        answering_.stop();
        answers_.clear();
        problems_.clear();
        for (Popup* p : Popup::open_popups(&window_)) p->dismiss();
        editor_.reset();
    }

    // The order is by number and ignores case: plain text order would put "Channel 10" before
    // "channel 2".
    void sorting_a_level_is_one_undo_step() {
        open_level("News");
        // The whole tree is kept as text, which later edits cannot reach, so the comparison at the
        // end covers every field and not just the names.
        const std::string before = to_json_text(Value(editor_->data()));
        QCOMPARE(run("Tools/Sort", "Name A\u2013Z"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 1", "channel 2", "Channel 10"}));
        QCOMPARE(run("Tools/Sort", "Name Z\u2013A"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 10", "channel 2", "Channel 1"}));
        // Two runs must give exactly two steps, however many channels each one moved; the two
        // undos below then lead back to the start.
        QCOMPARE(editor_->document()->history().size(), std::size_t(2));
        QVERIFY(editor_->undo());
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), before);
    }

    // "Channel 10" and "Channel 1" share the URL ending in /1 inside News, and "channel 2" shares
    // /2 with a channel in Sports. So three rows are selected, but only one copy lies elsewhere.
    void select_marks_the_level_s_duplicates_and_says_where_the_copies_are() {
        open_level("News");
        QCOMPARE(run("Tools/Duplicates", "Select"), std::optional<std::string>());
        std::vector<std::string> selected;
        for (const CustomListItem& row : editor_->list_controller()->items)
            if (row.selected) selected.emplace_back(row.data()->get("name").str());
        QCOMPARE(selected, (std::vector<std::string>{"Channel 10", "channel 2", "Channel 1"}));
        QCOMPARE(popup_text(), QStringLiteral("3 channels of this level have a duplicate and are selected.\n"
                                              "Their copies elsewhere: Sports (1)."));
        QVERIFY(!editor_->document()->can_undo());  // selecting changes no tree
    }

    // With the search field hiding rows, the rows shown are matched by their
    // channels' ids instead of their places.
    void select_under_a_filter_marks_the_rows_shown() {
        open_level("News");
        editor_->open_search(false);
        // The query is found inside names, so it keeps "Channel 10" as well as "Channel 1" and
        // hides "channel 2".
        editor_->search_bar()->set_query(QStringLiteral("Channel 1"));
        // The list may not be filtered at once after set_query(), so this waits for the rows to
        // match before the function runs.
        QTRY_COMPARE(channel_rows(), (std::vector<std::string>{"Channel 10", "Channel 1"}));
        QCOMPARE(run("Tools/Duplicates", "Select"), std::optional<std::string>());
        std::vector<std::string> selected;
        for (const CustomListItem& row : editor_->list_controller()->items)
            if (row.selected) selected.emplace_back(row.data()->get("name").str());
        QCOMPARE(selected, (std::vector<std::string>{"Channel 10", "Channel 1"}));
        // The message counts the level's duplicates, not the rows shown: it still says 3 although
        // only two rows can be marked while "channel 2" is hidden.
        QCOMPARE(popup_text(), QStringLiteral("3 channels of this level have a duplicate and are selected.\n"
                                              "Their copies elsewhere: Sports (1)."));
        editor_->search_bar()->close_search();
    }

    // No level is opened first, yet both groups change: the function works on the whole playlist.
    // The first of each URL in playlist order stays, so /1 keeps "Channel 10" and drops "Channel
    // 1", and /2 keeps "channel 2" in News and drops the copy in Sports.
    void remove_keeps_the_first_of_each_and_undoes_in_one_step() {
        const std::string before = to_json_text(Value(editor_->data()));
        QCOMPARE(run("Tools/Duplicates", "Remove all but the first"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 10", "channel 2"}));
        // The group itself must survive losing its last channel: it stays with an empty list,
        // which channel_names() needs to be there.
        QCOMPARE(channel_names(editor_->data()->get("Sports")), std::vector<std::string>{});
        QCOMPARE(popup_text(), QStringLiteral("Removed 2 duplicate channels, keeping the first of each: "
                                              "News (1), Sports (1)."));
        // Removals in two different groups still make a single step.
        QCOMPARE(editor_->document()->history().size(), std::size_t(1));
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), before);
    }

    // ---- Find and replace: the form, the confirmation, the result ----

    void find_and_replace_data() {
        // Each row below must give its values in the order and with the types of these columns,
        // and find_and_replace() fetches them by these names. Qt Test stores a bare string literal
        // as a QString, so literals fit the QString columns.
        QTest::addColumn<QString>("function");
        QTest::addColumn<QStringList>("form");  // find, replace with, field
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("ignore_case");
        QTest::addColumn<QString>("form_answer");
        QTest::addColumn<QString>("confirm_answer");  // empty: no confirmation may open
        QTest::addColumn<QString>("confirmation");    // its message
        QTest::addColumn<QString>("popup");           // "title: message" left open, or empty
        QTest::addColumn<QString>("field");           // the field compared after the run
        QTest::addColumn<QStringList>("after");       // top level, News, Sports
        QTest::addColumn<int>("steps");

        // run() compares function names exactly, so these must end in the single ellipsis
        // character and not in three dots.
        const QString level = QStringLiteral("In this level\u2026");
        const QString playlist = QStringLiteral("In the whole playlist\u2026");
        // The names as they stand in the file, in the order of the "after" column. Rows that must
        // change nothing expect this list.
        const QStringList names{"Top", "Channel 10", "channel 2", "Channel 1", "Channel 2 again"};
        // With case kept, "Channel" is not found in "channel 2", so two of the three News channels
        // are counted.
        const QString two_in_news = QStringLiteral(
            "2 fields in 2 channels would change, for example:\n"
            "name: 'Channel 10' \u2192 'Ch 10'\n"
            "name: 'Channel 1' \u2192 'Ch 1'\n\nReplace them?");
        // "Channel 2 again" in Sports would match too; it stays as it is because only the open
        // level is searched.
        QTest::newRow("level, plain text: only the level, case kept")
            << level << QStringList{"Channel", "Ch", "name"} << false << false << "ok"
            << "ok" << two_in_news << ""
            << "name" << QStringList{"Top", "Ch 10", "channel 2", "Ch 1", "Channel 2 again"} << 1;
        // The replacement goes in as typed and does not take over the case of what it replaces:
        // "channel 2" becomes "Ch 2".
        QTest::newRow("level, ignore case: every spelling, three examples")
            << level << QStringList{"CHANNEL", "Ch", "name"} << false << true << "ok"
            << "ok"
            << "3 fields in 3 channels would change, for example:\n"
               "name: 'Channel 10' \u2192 'Ch 10'\nname: 'channel 2' \u2192 'Ch 2'\nname: 'Channel 1' \u2192 'Ch 1'"
               "\n\nReplace them?"
            << ""
            << "name" << QStringList{"Top", "Ch 10", "Ch 2", "Ch 1", "Channel 2 again"} << 1;
        // Four names match but only three are quoted, so the examples stop at three while the
        // count goes on. The group holds the digits and the rest of the name stays, which turns
        // "Channel 2 again" into "#2 again".
        QTest::newRow("playlist, expression with a group, every level")
            << playlist << QStringList{R"(^channel (\d+))", R"(#\1)", "name"} << true << true << "ok"
            << "ok"
            << "4 fields in 4 channels would change, for example:\n"
               "name: 'Channel 10' \u2192 '#10'\nname: 'channel 2' \u2192 '#2'\nname: 'Channel 1' \u2192 '#1'"
               "\n\nReplace them?"
            << ""
            << "name" << QStringList{"Top", "#10", "#2", "#1", "#2 again"} << 1;
        // With "*" as the field each field is searched, and here only the URLs hold the text. The
        // examples show the order of the walk: the top level's own channel first, then News.
        QTest::newRow("playlist, every field")
            << playlist << QStringList{"x.invalid", "tv.example", "*"} << false << false << "ok"
            << "ok"
            << "5 fields in 5 channels would change, for example:\n"
               "url: 'http://x.invalid/top' \u2192 'http://tv.example/top'\n"
               "url: 'http://x.invalid/1' \u2192 'http://tv.example/1'\n"
               "url: 'http://x.invalid/2' \u2192 'http://tv.example/2'\n\nReplace them?"
            << ""
            << "url"
            << QStringList{"http://tv.example/top", "http://tv.example/1", "http://tv.example/2", "http://tv.example/1",
                           "http://tv.example/2"}
            << 1;
        // The field is a single space, not an empty text. This row also checks the singular
        // wording, "1 field in 1 channel".
        QTest::newRow("playlist, a blank field means the name")
            << playlist << QStringList{"again", "too", " "} << false << false << "ok"
            << "ok"
            << "1 field in 1 channel would change, for example:\n"
               "name: 'Channel 2 again' \u2192 'Channel 2 too'\n\nReplace them?"
            << ""
            << "name" << QStringList{"Top", "Channel 10", "channel 2", "Channel 1", "Channel 2 too"} << 1;
        // The confirmation is shown in full before it is refused, and refusing it must leave no
        // undo step behind.
        QTest::newRow("Cancel at the confirmation")
            << level << QStringList{"Channel", "Ch", "name"} << false << false << "ok"
            << "cancel" << two_in_news << ""
            << "name" << names << 0;
        QTest::newRow("Escape at the confirmation")
            << level << QStringList{"Channel", "Ch", "name"} << false << false << "ok"
            << "escape" << two_in_news << ""
            << "name" << names << 0;
        // The empty confirm_answer means that no second question is expected; if one opened, it
        // would be noted in problems_ and fail the row.
        QTest::newRow("Cancel in the form")
            << level << QStringList{"Channel", "Ch", "name"} << false << false << "cancel"
            << ""
            << ""
            << ""
            << "name" << names << 0;
        QTest::newRow("Escape in the form")
            << playlist << QStringList{"Channel", "Ch", "name"} << false << false << "escape"
            << ""
            << ""
            << ""
            << "name" << names << 0;
        // The expression cannot be compiled, so the error comes in place of the confirmation.
        QTest::newRow("bad regular expression")
            << level << QStringList{"(x", "y", "name"} << true << false << "ok"
            << ""
            << ""
            << "Error: Bad regular expression: missing ), unterminated subpattern at position 0"
            << "name" << names << 0;
        // The expression is fine but has no groups, so the reference to group 2 in the replacement
        // is what fails.
        QTest::newRow("bad group reference in the replacement")
            << playlist << QStringList{"Channel", R"(\2)", "name"} << true << false << "ok"
            << ""
            << ""
            << "Error: Bad regular expression: invalid group reference 2 at position 1"
            << "name" << names << 0;
        // Four ways to take each letter: 4^15 tries on "Channel 2 again",
        // about 20 s inside the expression engine, stopped at 5 s.
        QTest::newRow("an expression past the time limit")
            << playlist << QStringList{"(?:.|.|.|.)*Z", "y", "name"} << true << false << "ok"
            << ""
            << ""
            << "Error: The search was stopped after 5 seconds; nothing was changed. Nested repeats such as (a+)+ "
               "can take very long on some texts: try a simpler expression."
            << "name" << names << 0;
        // The text that was a bad expression above is harmless with the box off: it is searched
        // for as it stands and found nowhere.
        QTest::newRow("the same text as plain text is no expression")
            << level << QStringList{"(x", "y", "name"} << false << false << "ok"
            << ""
            << ""
            << "Notice: Nothing would change."
            << "name" << names << 0;
        // A field that is missing everywhere counts as nothing to change, not as an error.
        QTest::newRow("a field no channel has")
            << playlist << QStringList{"Channel", "Ch", "tvg-id"} << false << false << "ok"
            << ""
            << ""
            << "Notice: Nothing would change."
            << "name" << names << 0;
        // An empty search text is turned down with its own notice, before any confirmation.
        QTest::newRow("nothing to find") << playlist << QStringList{"", "Ch", "name"} << false << false << "ok"
                                         << ""
                                         << ""
                                         << "Notice: There is nothing to find."
                                         << "name" << names << 0;
    }
    void find_and_replace() {
        QFETCH(QString, function);
        QFETCH(QStringList, form);
        QFETCH(bool, regex);
        QFETCH(bool, ignore_case);
        QFETCH(QString, form_answer);
        QFETCH(QString, confirm_answer);
        QFETCH(QString, confirmation);
        QFETCH(QString, popup);
        QFETCH(QString, field);
        QFETCH(QStringList, after);
        QFETCH(int, steps);
        // News is open for the "whole playlist" rows too, so those rows show that the function
        // reaches beyond the open level.
        open_level("News");
        const std::string before = to_json_text(Value(editor_->data()));
        // Every field is filled: the form opens with the previous run's answers.
        std::vector<Answer> answers{{"Find and replace", [=, this](Popup* p) {
                                         type_into(p, "field_find", form[0]);
                                         type_into(p, "field_replace", form[1]);
                                         type_into(p, "field_field", form[2]);
                                         tick(p, "field_regex", regex);
                                         tick(p, "field_ignore_case", ignore_case);
                                         // Closing comes last, because it lets the waiting
                                         // function go on with what the form holds at that moment.
                                         close_with(p, form_answer);
                                     }}};
        // Stays empty when no confirmation opens, which is what the rows without one expect in
        // their "confirmation" column.
        QString shown;
        if (!confirm_answer.isEmpty())
            answers.push_back({"Find and replace", [&shown, confirm_answer](Popup* p) {
                                   // The text is read before the pop-up is closed. Capturing shown
                                   // by reference is fine because the answers run while
                                   // run_answering() is still on the stack.
                                   shown = message_of(p);
                                   close_with(p, confirm_answer);
                               }});
        // No value means that the function ran without a failure. An error the plug-in reports in
        // a pop-up is compared below instead.
        QCOMPARE(run_answering("Tools/Find and replace", function.toStdString(), std::move(answers)),
                 std::optional<std::string>());
        QCOMPARE(problems_, QStringList());
        QCOMPARE(shown, confirmation);
        // Reading the pop-up also closes it, so the next check finds any pop-up beyond the
        // expected one, or one where none was expected.
        QCOMPARE(popup.isEmpty() ? QString() : popup_line(), popup);
        QVERIFY(!Popup::top_popup(&window_));
        // Kept in a variable because constData() points into it and is used in the comparison
        // below.
        const QByteArray key = field.toUtf8();
        // Joined in the order of the "after" column: the top level's own channels, News, Sports.
        QCOMPARE(field_values(Value(editor_->data()), key.constData()) + field_values(news(), key.constData()) +
                     field_values(editor_->data()->get("Sports"), key.constData()),
                 after);
        QCOMPARE(channel_rows(), channel_names(news()));  // the list shows the result
        // The editor is new for each row, so the history holds the steps of this run alone: one
        // for a replacement of any size, none when nothing changed.
        QCOMPARE(editor_->document()->history().size(), std::size_t(steps));
        if (steps) {
            QVERIFY(editor_->undo());
            QCOMPARE(to_json_text(Value(editor_->data())), before);
        }
    }

    // ---- Renumber ----

    void renumber_data() {
        // The level is a key directly under the playlist's root. The numbers are listed in the
        // order of the level's channels, with "-" for a channel that has none.
        QTest::addColumn<QString>("level");  // empty: the top level
        QTest::addColumn<QString>("typed");  // into "First number"
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("numbers");  // tvg-chno of the level's channels
        QTest::addColumn<QString>("popup");
        QTest::addColumn<int>("steps");
        // Numbers follow the list order, not the names: "Channel 10" gets 100, "channel 2" 101 and
        // "Channel 1" 102.
        QTest::newRow("a group from 100")
            << "News"
            << "100"
            << "ok" << QStringList{"100", "101", "102"} << "Renumber: Numbered 3 channels from 100 to 102." << 1;
        QTest::newRow("from zero") << "News"
                                   << "0"
                                   << "ok" << QStringList{"0", "1", "2"} << "Renumber: Numbered 3 channels from 0 to 2."
                                   << 1;
        // Counting goes upwards from a negative start as well: -5, -4, -3.
        QTest::newRow("below zero") << "News"
                                    << "-5"
                                    << "ok" << QStringList{"-5", "-4", "-3"}
                                    << "Renumber: Numbered 3 channels from -5 to -3." << 1;
        // With a single channel the first and last number are the same, and the message still
        // names both.
        QTest::newRow("the top level's one channel")
            << ""
            << "7"
            << "ok" << QStringList{"7"} << "Renumber: Numbered 1 channel from 7 to 7." << 1;
        // The form is expected here too: the notice comes only after it was answered with OK,
        // otherwise the row would fail with "not asked".
        QTest::newRow("a level without channels")
            << "Empty"
            << "1"
            << "ok" << QStringList{} << "Notice: This level has no channels." << 0;
        QTest::newRow("Cancel") << "News"
                                << "100"
                                << "cancel" << QStringList{"-", "-", "-"} << "" << 0;
        QTest::newRow("Escape") << "News"
                                << "100"
                                << "escape" << QStringList{"-", "-", "-"} << "" << 0;
    }
    void renumber() {
        QFETCH(QString, level);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QStringList, numbers);
        QFETCH(QString, popup);
        QFETCH(int, steps);
        // The file has no group without channels, so one is put straight into the tree. That makes
        // no undo step, which is why the row can still expect 0, and it comes before the snapshot
        // and before the level is opened.
        if (level == QLatin1String("Empty")) {
            MapRef empty = Map::make();
            // field_values() needs the list to be there, even an empty one.
            empty->set("_channels", Value(List::make()));
            editor_->data()->set("Empty", Value(empty));
        }
        if (!level.isEmpty()) open_level(level.toStdString());
        const std::string before = to_json_text(Value(editor_->data()));
        QCOMPARE(run_answering("Tools/Renumber", "Channel numbers\u2026",
                               {{"Renumber channels",
                                 [this, typed, answer](Popup* p) {
                                     auto* spin = p->findChild<QSpinBox*>("field_start");
                                     if (!spin) problems_.append("no field_start");
                                     else {
                                         // Selecting the number shown lets the typing replace it;
                                         // otherwise the digits would be added to it.
                                         spin->selectAll();
                                         QTest::keyClicks(spin, typed);
                                     }
                                     // Runs even if the number field was not found, so the
                                     // function is not left waiting in its question.
                                     close_with(p, answer);
                                 }}}),
                 std::optional<std::string>());
        QCOMPARE(problems_, QStringList());
        QCOMPARE(popup.isEmpty() ? QString() : popup_line(), popup);
        QVERIFY(!Popup::top_popup(&window_));
        // For the top level the tree's root is itself the level; otherwise the group is looked up
        // after the run.
        const Value shown = level.isEmpty() ? Value(editor_->data()) : editor_->data()->get(level.toStdString());
        QCOMPARE(field_values(shown, "tvg-chno"), numbers);
        QCOMPARE(editor_->document()->history().size(), std::size_t(steps));
        if (steps) {
            QVERIFY(editor_->undo());
            QCOMPARE(to_json_text(Value(editor_->data())), before);
        }
    }

    // Both forms open with the answers of the last run that got past the
    // form; a cancelled form leaves them as they were.
    void the_forms_open_with_the_last_answers() {
        // The values differ from an empty, unticked form in every field. The search finds nothing,
        // so the run gets past the form without a confirmation and without changing the playlist.
        const auto fill = [this](Popup* p) {
            type_into(p, "field_find", "Sport");
            type_into(p, "field_replace", "Game");
            type_into(p, "field_field", "url");
            tick(p, "field_regex", true);
            tick(p, "field_ignore_case", true);
            close_with(p, "ok");
        };
        // Changes one text and one box before cancelling. If a cancelled form were remembered, the
        // next one would open with "other" and "off".
        const auto change_and_cancel = [this](Popup* p) {
            type_into(p, "field_find", "other");
            tick(p, "field_regex", false);
            close_with(p, "cancel");
        };
        QStringList defaults;
        // Notes what the form opens with and cancels it, so that reading does not store anything.
        // A field that is missing gives "(none)", which cannot match the expected list.
        const auto read = [this, &defaults](Popup* p) {
            defaults.clear();
            for (const char* name : {"field_find", "field_replace", "field_field"}) {
                auto* line = p->findChild<QLineEdit*>(name);
                defaults.append(line ? line->text() : QStringLiteral("(none)"));
            }
            for (const char* name : {"field_regex", "field_ignore_case"}) {
                auto* box = p->findChild<QCheckBox*>(name);
                defaults.append(!box ? QStringLiteral("(none)") : box->isChecked() ? "on" : "off");
            }
            close_with(p, "cancel");
        };
        const std::string function = "In the whole playlist\u2026";
        QCOMPARE(run_answering("Tools/Find and replace", function, {{"Find and replace", fill}}),
                 std::optional<std::string>());
        QCOMPARE(popup_line(), QStringLiteral("Notice: Nothing would change."));  // no url holds "Sport"
        QCOMPARE(run_answering("Tools/Find and replace", function, {{"Find and replace", change_and_cancel}}),
                 std::optional<std::string>());
        QCOMPARE(run_answering("Tools/Find and replace", function, {{"Find and replace", read}}),
                 std::optional<std::string>());
        QCOMPARE(defaults, (QStringList{"Sport", "Game", "url", "on", "on"}));

        int start = 0;
        // Makes an answer that first notes the number the form opened with and only then types.
        // The typed text and the way of closing are copied into it, while start is shared with the
        // checks below.
        const auto number = [&start](const QString& typed, const QString& how) {
            return [&start, typed, how](Popup* p) {
                auto* spin = p->findChild<QSpinBox*>("field_start");
                // INT_MIN stands for a missing field, so the comparisons with 42 cannot pass by
                // accident.
                start = spin ? spin->value() : INT_MIN;
                if (spin && !typed.isEmpty()) {
                    spin->selectAll();
                    QTest::keyClicks(spin, typed);
                }
                close_with(p, how);
            };
        };
        const std::string renumber = "Channel numbers\u2026";
        QCOMPARE(run_answering("Tools/Renumber", renumber, {{"Renumber channels", number("42", "ok")}}),
                 std::optional<std::string>());
        // Only closes the result message here, so that it is not the top pop-up when the next form
        // is awaited.
        popup_line();
        // The form must open with 42 from the run before; the 9 typed into it is then cancelled.
        QCOMPARE(run_answering("Tools/Renumber", renumber, {{"Renumber channels", number("9", "cancel")}}),
                 std::optional<std::string>());
        QCOMPARE(start, 42);
        // Still 42 and not 9. Nothing is typed this time, so the form is only read.
        QCOMPARE(run_answering("Tools/Renumber", renumber, {{"Renumber channels", number("", "cancel")}}),
                 std::optional<std::string>());
        QCOMPARE(start, 42);
        QCOMPARE(problems_, QStringList());
    }

private:
    // A question the function is expected to ask: its title, and what the
    // user does in it.
    struct Answer {
        // Must equal the pop-up's title exactly. The form and the confirmation of "Find and
        // replace" share one title, so only the order of the answers tells them apart.
        QString title;
        // Has to close the pop-up: it is called once for each question, and the function waits
        // until the question is closed.
        std::function<void(Popup*)> act;
    };

    // Looked up again at each call, so it shows the tree as it is after the latest run or undo.
    Value news() { return editor_->data()->get("News"); }

    // Leaves out rows of other kinds, such as groups, and gives the names in the same form as
    // channel_names(), so that the list and the tree can be compared directly.
    std::vector<std::string> channel_rows() {
        std::vector<std::string> out;
        for (const CustomListItem& row : editor_->list_controller()->items)
            if (row.item_type == "channel") out.emplace_back(row.data()->get("name").str());
        return out;
    }

    // Replaces the whole path with one key, so it reaches only levels directly under the root. The
    // list shows the new level once it is filled again.
    void open_level(const std::string& key) {
        editor_->list_controller()->current_path = {key};
        editor_->list_controller()->populate_list();
    }

    std::optional<std::string> run(const std::string& plugin, const std::string& function) {
        for (const PluginFunction& f : manager_->get_functions(plugin))
            if (f.name == function) return editor_->run_plugin_function(f.name, f.callable);
        // A wrong plug-in or function name comes back as a failure text, so the callers'
        // comparison with an empty optional fails instead of passing without a run.
        return std::string("no such function");
    }

    // The message of the pop-up on top, which is then closed.
    QString popup_text() {
        Popup* p = Popup::top_popup(&window_);
        if (!p) return QStringLiteral("(no pop-up)");
        // Read before dismiss(), while the labels are certain to be there.
        const QString text = message_of(p);
        p->dismiss();
        return text;
    }
    // The same with its title in front: "Error: ...".
    QString popup_line() {
        Popup* p = Popup::top_popup(&window_);
        if (!p) return QStringLiteral("(no pop-up)");
        // Taken first, because popup_text() closes the pop-up.
        const QString title = p->title();
        return title + QStringLiteral(": ") + popup_text();
    }

    // Runs a function and answers its questions in order. Each question is
    // answered once it is the top pop-up; one that nobody expected is
    // cancelled after two seconds (and noted) so that a wrong run fails
    // instead of waiting for ever.
    std::optional<std::string> run_answering(const std::string& plugin, const std::string& function,
                                             std::vector<Answer> answers) {
        answers_.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
        // Both are forgotten so that a pop-up seen in an earlier run does not count as answered or
        // as already waited for in this one.
        answered_ = nullptr;
        stranger_ = nullptr;
        // Must start before run(), which does not return while a question is open; after that only
        // the timer can act.
        answering_.start();
        std::optional<std::string> failure = run(plugin, function);
        answering_.stop();
        // Answers still in the queue mean that the function asked fewer questions than expected.
        // They are noted, and the caller finds them in problems_.
        for (const Answer& a : answers_) problems_.append("not asked: " + a.title);
        answers_.clear();
        return failure;
    }
    void answer_next() {
        Popup* p = Popup::top_popup(&window_);
        // The timer can fire again while an answered pop-up is still on top, for instance while it
        // is being filled in or closed. This keeps it from being answered twice.
        if (!p || p == answered_) return;
        if (!answers_.empty() && p->title() == answers_.front().title) {
            // Set before act() runs, because act() may let events through and so bring the next
            // tick before it returns.
            answered_ = p;
            // Taken out of the queue before it is used: closing this question can open the next
            // one while act() is still running, and that one must find its own answer in front.
            const Answer next = std::move(answers_.front());
            answers_.pop_front();
            next.act(p);
            return;
        }
        // The clock starts when a pop-up is first seen and restarts for a different one. With a
        // tick every 10 ms, the pop-up is cancelled at the first tick that finds more than 2000 ms
        // gone. A pop-up whose title differs from the answer in front is treated this way too.
        if (p != stranger_) {
            stranger_ = p;
            waited_.start();
        } else if (waited_.elapsed() > 2000) {
            problems_.append("unexpected: " + p->title() + ": " + message_of(p));
            // Marked as answered, so that it is noted and cancelled only once.
            answered_ = p;
            close_with(p, QStringLiteral("cancel"));
        }
    }

    // Replaces a text field's contents by typing, as the user would.
    void type_into(Popup* p, const char* name, const QString& text) {
        // The name is the widget's object name. A missing field is noted and the answer goes on,
        // so that the form is still closed.
        auto* line = p->findChild<QLineEdit*>(name);
        if (!line) {
            problems_.append(QStringLiteral("no ") + name);
            return;
        }
        line->selectAll();
        // Typing an empty text would press no key and leave the old contents selected, so they are
        // deleted instead. The "nothing to find" row depends on this.
        if (text.isEmpty()) QTest::keyClick(line, Qt::Key_Delete);
        else QTest::keyClicks(line, text);
    }
    // Sets a check box with the space key, only when it must change.
    void tick(Popup* p, const char* name, bool on) {
        auto* box = p->findChild<QCheckBox*>(name);
        // The space key toggles the box, so pressing it without the comparison would clear a box
        // that an earlier run had left ticked.
        if (!box) problems_.append(QStringLiteral("no ") + name);
        else if (box->isChecked() != on) QTest::keyClick(box, Qt::Key_Space);
    }

    // The answering of questions (run_answering).
    QTimer answering_;
    // Answers still to be given, the next one in front.
    std::deque<Answer> answers_;
    // The pop-up already acted on. A QPointer turns null when its object is deleted, so a later
    // pop-up at the same address is not taken for this one.
    QPointer<Popup> answered_;
    // The unexpected pop-up being waited on; waited_ counts from when it was first seen and means
    // nothing before that.
    QPointer<Popup> stranger_;
    QElapsedTimer waited_;
    QStringList problems_;  // fields not found, questions unasked or unexpected
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestShippedPluginsWindow)
#include "test_shipped_plugins_window.moc"
