// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology is told, read through Qt's accessibility
// interface on the real screens: every control a user can reach has a
// name, the icon-only buttons say what they do, and the list reports its
// current row with the row's text.
#include "app/settings/config_manager.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_list_view.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/editor/plugin_dialogs.h"
#include "app/ui/editor/preview_pane.h"
#include "app/ui/editor/refresh_rules.h"
#include "app/ui/editor/search_bar.h"
#include "app/ui/settings/config_window.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/ui/fresh_home.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace vestrel;

namespace {

// The controls of top a user can reach (shown, taking input) whose
// accessible name is empty, as "class objectName" for the message.
QStringList unnamed_controls(QWidget* top) {
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || !w->isEnabled()) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                             qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w);
        // A scroll bar belongs to the view it scrolls, which is named.
        if (!control || qobject_cast<QScrollBar*>(w)) continue;
        // Exception: a line edit's own clear button is named by Qt's
        // accessibility of the line edit it belongs to.
        if (qobject_cast<QLineEdit*>(w->parentWidget()) && w->inherits("QLineEditIconButton")) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            out << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return out;
}

QString accessible_name(QObject* o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); }

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void start_screen_controls_are_named();
    void settings_controls_are_named();
    void editor_controls_are_named();
    void preview_and_rules_controls_are_named();
    void toolbar_buttons_say_what_they_do();
    void current_row_is_reported();

private:
    std::unique_ptr<EditorMainWindow> open_editor();
    QTemporaryDir home_;
};

void TestAccessibility::initTestCase() {
    QVERIFY(home_.isValid());
    test::use_fresh_home(home_);
}

std::unique_ptr<EditorMainWindow> TestAccessibility::open_editor() {
    const QString path = home_.filePath("list.m3u");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
    f.write(
        "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttp://a.example/1\n"
        "#EXTINF:-1 group-title=\"News\",Two\nhttp://a.example/2\n#EXTINF:-1,Three\nhttp://a.example/3\n");
    f.close();
    auto w = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
    w->resize(1600, 800);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    FrameScheduler::instance().run_until_idle(2.0);
    return w;
}

void TestAccessibility::start_screen_controls_are_named() {
    auto window = std::make_unique<QWidget>();
    VestrelApp app(window.get());
    app.build();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    FrameScheduler::instance().run_frame();
    StartWindow* start = app.start_window();
    QVERIFY(start);
    QCOMPARE(unnamed_controls(start), QStringList());
    QCOMPARE(accessible_name(start->new_button), QStringLiteral("New M3U File"));
    set_main_window(nullptr);
}

void TestAccessibility::settings_controls_are_named() {
    ConfigManager config;
    ConfigWindow settings(&config, nullptr, 1600);
    settings.resize(1600, 800);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    QCOMPARE(unnamed_controls(&settings), QStringList());
    // The check boxes have no text of their own: their row names them.
    QCOMPARE(accessible_name(settings.dark_mode_cb), QStringLiteral("Enable dark mode"));
    // Without plug-ins the walk passes over it, being disabled.
    QCOMPARE(accessible_name(settings.reload_btn), QStringLiteral("Reload plug-ins"));
}

void TestAccessibility::editor_controls_are_named() {
    std::unique_ptr<EditorMainWindow> w = open_editor();
    QVERIFY(w);
    w->open_search(false);
    QApplication::processEvents();
    QCOMPARE(unnamed_controls(w.get()), QStringList());
    QCOMPARE(accessible_name(w->search_bar()->field()), QStringLiteral("Search"));
    QVERIFY(accessible_name(w->path_bar()).startsWith(QStringLiteral("list.m3u")));
    QVERIFY(!QAccessible::queryAccessibleInterface(w->path_bar())->text(QAccessible::Description).isEmpty());

    // The pop-ups' controls too: the one that adds an item, the shortcut
    // list, the guides and the plug-in log.
    for (Popup* popup : {static_cast<Popup*>(nullptr), w->show_shortcuts(), w->open_guides(),
                         show_text_popup(QStringLiteral("Plug-in log"), QStringLiteral("a line"), w.get())}) {
        if (!popup) {
            w->add_popup();
            popup = w->findChild<Popup*>();
            for (Popup* p : w->findChildren<Popup*>())
                if (p->title() == QLatin1String("Add Item")) popup = p;
        }
        QVERIFY(popup);
        QApplication::processEvents();
        QVERIFY(!accessible_name(popup).isEmpty());
        QCOMPARE(unnamed_controls(popup), QStringList());
        popup->dismiss();
        QApplication::processEvents();
    }
}

void TestAccessibility::preview_and_rules_controls_are_named() {
    std::unique_ptr<EditorMainWindow> w = open_editor();
    QVERIFY(w);
    // The pane's controls exist from the start; a missing file plays at once
    // (and fails), without a network.
    auto* pane = new PreviewPane(w->list_view()->viewport());
    pane->play(QStringLiteral("One"), QUrl::fromLocalFile(home_.filePath("missing.ts")));
    QApplication::processEvents();
    QVERIFY(pane->isVisible());
    QCOMPARE(unnamed_controls(pane), QStringList());
    QCOMPARE(accessible_name(pane->findChild<QWidget*>(QStringLiteral("preview_close"))),
             QStringLiteral("Close the preview"));
    QCOMPARE(accessible_name(pane->findChild<QWidget*>(QStringLiteral("preview_volume"))), QStringLiteral("Volume"));
    pane->stop();

    // A rule of each kind: the group field is taken only by "Put into".
    refresh::GroupRule hide;
    hide.pattern = "Adult*";
    refresh::GroupRule send;
    send.pattern = "Sport*";
    send.action = refresh::GroupRule::Action::SendTo;
    send.to = {"Sports"};
    GroupRulesEditor rules({hide, send}, {QStringLiteral("News"), QStringLiteral("Sports")});
    rules.resize(900, 500);
    rules.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rules));
    QCOMPARE(unnamed_controls(&rules), QStringList());
    QStringList removes;
    for (QPushButton* b : rules.findChildren<QPushButton*>(QStringLiteral("remove_rule")))
        removes << accessible_name(b);
    QCOMPARE(removes, QStringList({QStringLiteral("Remove rule"), QStringLiteral("Remove rule")}));
}

void TestAccessibility::toolbar_buttons_say_what_they_do() {
    std::unique_ptr<EditorMainWindow> w = open_editor();
    QVERIFY(w);
    const QStringList names{"Add",       "Remove", "Copy/Move", "Select/Unselect", "Move up",
                            "Move down", "Theme",  "Plug-ins",  "Import",          "Save"};
    const auto buttons = w->toolbar_buttons();
    QCOMPARE(qsizetype(buttons.size()), names.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(buttons[i]);
        QCOMPARE(iface->text(QAccessible::Name), names[qsizetype(i)]);
        // The description carries the keys, as the tooltip does.
        QCOMPARE(iface->text(QAccessible::Description), buttons[i]->toolTip());
        QVERIFY(iface->text(QAccessible::Description).contains(QLatin1String("Ctrl+")) ||
                iface->text(QAccessible::Description).contains(QLatin1String("Delete")));
    }
    // Refresh, shown for a playlist that came from an address.
    QAccessibleInterface* refresh = QAccessible::queryAccessibleInterface(w->refresh_button());
    QCOMPARE(refresh->text(QAccessible::Name), QStringLiteral("Refresh"));
    QCOMPARE(refresh->text(QAccessible::Description), w->refresh_button()->toolTip());
}

void TestAccessibility::current_row_is_reported() {
    std::unique_ptr<EditorMainWindow> w = open_editor();
    QVERIFY(w);
    EditorListView* list = w->list_view();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Playlist"));
    // Rows: the group News, then the channel Three; each says its kind.
    struct Row {
        int row;
        const char* text;
    };
    for (const Row& r : {Row{1, "Three, channel"}, Row{0, "News, group, 2 channels"}}) {
        list->set_current_row(r.row);
        QAccessibleInterface* focus = iface->focusChild();
        QVERIFY2(focus, r.text);
        QCOMPARE(focus->text(QAccessible::Name), QString::fromUtf8(r.text));
    }
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
