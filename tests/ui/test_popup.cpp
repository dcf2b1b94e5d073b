// SPDX-License-Identifier: GPL-3.0-or-later
// Pop-up overlays inside the window: size, outside presses, modality,
// stacking, and following the window's size.
#include "app/ui/common/popup.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace vestrel;

// Opens pop-ups over a small window and checks how they take presses and keys, how they are sized
// and stacked, and when they are deleted. init() builds a 1000 x 600 window with a button and a
// text field and makes it the main window, which is where the pop-ups appear without being told;
// cleanup() undoes this after each case. The expected sizes and press positions are worked out
// from that window size, so changing it means changing them too.
class TestPopup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void press_outside_data();
    void press_outside();
    void panel_size_follows_window_data();
    void panel_size_follows_window();
    void keys_do_not_reach_the_screen_beneath();
    void escape_dismisses_only_auto_dismiss_popups();
    void stacked_popups_close_top_first();
    void message_popup();
    void kept_popup_opens_again();

private:
    // Made anew for each case. The button and the field are its children and are deleted with it.
    QWidget* window_ = nullptr;
    QPushButton* beneath_ = nullptr;
    QLineEdit* field_ = nullptr;
};

void TestPopup::init() {
    window_ = new QWidget;
    window_->resize(1000, 600);
    auto* column = new QVBoxLayout(window_);
    beneath_ = new QPushButton(QStringLiteral("beneath"));
    field_ = new QLineEdit;
    column->addWidget(beneath_);
    column->addWidget(field_);
    set_main_window(window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void TestPopup::cleanup() {
    // Unset before the deletion, so that the registered main window is not left pointing to a
    // deleted object.
    set_main_window(nullptr);
    delete window_;
    window_ = nullptr;
}

void TestPopup::press_outside_data() {
    QTest::addColumn<bool>("auto_dismiss");
    QTest::addColumn<QPoint>("press_at");  // in window coordinates
    QTest::addColumn<bool>("closes");
    QTest::newRow("outside, auto-dismiss") << true << QPoint(20, 20) << true;
    QTest::newRow("outside, kept open") << false << QPoint(20, 20) << false;
    QTest::newRow("on the panel") << true << QPoint(500, 300) << false;
    // The panel takes 0.5 x 1000 by 0.3 x 600, or 500 x 180, around (500, 300). It reaches 90
    // below the centre, to y = 390, so y = 392 is just outside.
    QTest::newRow("just past the panel's edge") << true << QPoint(500, 300 + 90 + 2) << true;
}

void TestPopup::press_outside() {
    QFETCH(bool, auto_dismiss);
    QFETCH(QPoint, press_at);
    QFETCH(bool, closes);
    int beneath_clicks = 0;
    connect(beneath_, &QPushButton::clicked, [&] { ++beneath_clicks; });
    QPointer<Popup> popup = new Popup(QStringLiteral("Title"), new QWidget, {0.5, 0.3}, auto_dismiss);
    QSignalSpy dismissed(popup.data(), &Popup::dismissed);
    popup->open();
    QVERIFY(popup->is_open());
    QCOMPARE(popup->geometry(), window_->rect());  // the backdrop covers the window
    // Finds the widget that is on top at this point, as a real press would, so a backdrop that
    // failed to cover the button would let the click through and be noticed.
    QWidget* target = window_->childAt(press_at);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window_, press_at));
    QCOMPARE(dismissed.count(), closes ? 1 : 0);
    QCOMPARE(beneath_clicks, 0);              // the press never reaches the screen beneath
    if (closes) QTRY_VERIFY(popup.isNull());  // deletes itself after closing
    else QVERIFY(popup->is_open());
    // If the pop-up has already deleted itself, the QPointer is null and this does nothing.
    delete popup.data();
}

void TestPopup::panel_size_follows_window_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::newRow("message") << 0.4 << 0.3;
    QTest::newRow("error") << 0.5 << 0.3;
    QTest::newRow("full window") << 1.0 << 1.0;
}

void TestPopup::panel_size_follows_window() {
    QFETCH(double, w);
    QFETCH(double, h);
    auto* popup = new Popup(QStringLiteral("Sized"), nullptr, {w, h});
    popup->open();
    for (QSize size : {QSize(1000, 600), QSize(1400, 900)}) {
        window_->resize(size);
        QCOMPARE(popup->geometry(), window_->rect());
        const QRect panel = popup->panel()->geometry();
        // For "message" this expects 400 x 180 in the first window size and 560 x 270 in the
        // second.
        QCOMPARE(panel.size(), QSize(qRound(size.width() * w), qRound(size.height() * h)));
        // One pixel of difference is allowed, because centring and QRect::center() both work in
        // whole pixels.
        QVERIFY(qAbs(panel.center().x() - window_->rect().center().x()) <= 1);
        QVERIFY(qAbs(panel.center().y() - window_->rect().center().y()) <= 1);
    }
    popup->dismiss();
}

void TestPopup::keys_do_not_reach_the_screen_beneath() {
    field_->setFocus();
    auto* input = new QLineEdit;
    auto* popup = new Popup(QStringLiteral("Input"), input, {0.5, 0.5}, false);
    popup->open();
    QTest::keyClicks(field_, QStringLiteral("abc"));  // aimed at the field beneath
    QCOMPARE(field_->text(), QString());
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("xyz"));  // the pop-up's own field works
    QCOMPARE(input->text(), QStringLiteral("xyz"));
    popup->dismiss();
    // Once the pop-up is closed, the same field must take keys again.
    QTest::keyClicks(field_, QStringLiteral("ok"));
    QCOMPARE(field_->text(), QStringLiteral("ok"));
}

void TestPopup::escape_dismisses_only_auto_dismiss_popups() {
    for (bool auto_dismiss : {false, true}) {
        QPointer<Popup> popup = new Popup(QStringLiteral("Esc"), nullptr, {0.5, 0.3}, auto_dismiss);
        popup->open();
        QTest::keyClick(popup.data(), Qt::Key_Escape);
        QCOMPARE(popup->is_open(), !auto_dismiss);
        // Without auto-dismiss the pop-up ignores Escape, but a direct dismiss() still closes it,
        // and it then deletes itself like the other.
        if (popup->is_open()) popup->dismiss();
        QTRY_VERIFY(popup.isNull());
    }
}

void TestPopup::stacked_popups_close_top_first() {
    // In the 1000 x 600 window the lower panel covers x 100 to 900 and y 60 to 540, the upper one
    // x 350 to 650 and y 210 to 390. The press at (150, 100) is therefore on the lower panel and
    // outside the upper.
    auto* lower = new Popup(QStringLiteral("Lower"), nullptr, {0.8, 0.8});
    auto* upper = new Popup(QStringLiteral("Upper"), nullptr, {0.3, 0.3});
    QSignalSpy lower_closed(lower, &Popup::dismissed);
    QSignalSpy upper_closed(upper, &Popup::dismissed);
    lower->open();
    upper->open();
    // The list runs from the bottom pop-up to the top one, in the order of opening.
    QCOMPARE(Popup::open_popups(window_), QList<Popup*>({lower, upper}));
    QCOMPARE(Popup::top_popup(window_), upper);
    // A press on the lower panel is outside the upper one: only the upper closes.
    QTest::mouseClick(upper, Qt::LeftButton, {}, QPoint(150, 100));
    QCOMPARE(upper_closed.count(), 1);
    QCOMPARE(lower_closed.count(), 0);
    QCOMPARE(Popup::top_popup(window_), lower);
    lower->dismiss();
    QCOMPARE(lower_closed.count(), 1);
    QVERIFY(Popup::open_popups(window_).isEmpty());
}

void TestPopup::message_popup() {
    QPointer<Popup> popup = show_message_popup(QStringLiteral("Notice"), QStringLiteral("Nothing selected."));
    QVERIFY(popup->is_open());
    QCOMPARE(popup->title(), QStringLiteral("Notice"));
    auto* label = qobject_cast<QLabel*>(popup->content());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Nothing selected."));
    // 0.4 of the width of 1000 and 0.3 of the height of 600.
    QCOMPARE(popup->panel()->size(), QSize(400, 180));
    QCOMPARE(popup->panel()->findChildren<QPushButton*>().size(), 0);  // no button
    QTest::mouseClick(popup.data(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(popup.isNull());
}

void TestPopup::kept_popup_opens_again() {
    auto* popup = new Popup(QStringLiteral("Again"));
    // Without this the pop-up would delete itself after the first dismiss(), and the second round
    // would use a deleted object.
    popup->set_delete_on_dismiss(false);
    QSignalSpy opened(popup, &Popup::opened);
    for (int i = 0; i < 2; ++i) {
        popup->open();
        QVERIFY(popup->isVisible());
        popup->dismiss();
        QVERIFY(!popup->isVisible());
    }
    QCOMPARE(opened.count(), 2);
    // Lets a deletion put off to the event loop take place before the pop-up is used again.
    QTest::qWait(10);
    delete popup;  // still there: it was kept
}

QTEST_MAIN(TestPopup)
#include "test_popup.moc"
