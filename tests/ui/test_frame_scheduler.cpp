// SPDX-License-Identifier: GPL-3.0-or-later
// The frame scheduler: order within a frame, frame boundaries, delays,
// cancellation, and calls bound to objects that go away.
#include "app/ui/common/frame_scheduler.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using vestrel::FrameScheduler;

// Checks when and in which order a FrameScheduler runs its calls. Each test makes its own
// scheduler, so no pending call carries over, and mostly steps it with run_frame(), which makes
// the frame boundaries exact; where the event loop or the clock is the subject, it waits with a
// time limit instead. The callbacks write to local lists or counters captured by reference, which
// are compared once a frame has run.
class TestFrameScheduler : public QObject {
    Q_OBJECT
private slots:
    void same_frame_runs_in_scheduling_order();
    void call_scheduled_during_a_frame_waits_for_the_next();
    void event_loop_runs_pending_frame();
    void cancel_data();
    void cancel();
    void delayed_call_waits_for_its_delay();
    void delayed_and_next_frame_calls_keep_order_when_due_together();
    void call_bound_to_destroyed_context_is_dropped();
    void failing_call_does_not_stop_the_frame();
};

void TestFrameScheduler::same_frame_runs_in_scheduling_order() {
    FrameScheduler s;
    QStringList order;
    // name is captured by value because the loop variable changes with each round; the literals it
    // points to outlive the frame.
    for (const char* name : {"a", "b", "c", "d"}) s.schedule_once([&order, name] { order << name; });
    QVERIFY(order.isEmpty());  // nothing runs at scheduling time
    s.run_frame();
    QCOMPARE(order, QStringList({"a", "b", "c", "d"}));
    QCOMPARE(s.pending_count(), std::size_t(0));
}

void TestFrameScheduler::call_scheduled_during_a_frame_waits_for_the_next() {
    FrameScheduler s;
    QStringList order;
    s.schedule_once([&] {
        order << "first";
        s.schedule_once([&] { order << "next-frame"; });
    });
    s.schedule_once([&] { order << "second"; });
    s.run_frame();
    QCOMPARE(order, QStringList({"first", "second"}));
    s.run_frame();
    QCOMPARE(order, QStringList({"first", "second", "next-frame"}));
}

void TestFrameScheduler::event_loop_runs_pending_frame() {
    FrameScheduler s;
    int runs = 0;
    s.schedule_once([&] { ++runs; });
    // run_frame() is not called here: the scheduler must wake the event loop by itself.
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 2000);
    // Time for a wrong second run to show before the count is checked again.
    QTest::qWait(30);
    QCOMPARE(runs, 1);  // once only
}

void TestFrameScheduler::cancel_data() {
    QTest::addColumn<int>("cancel_index");  // which of four calls is cancelled
    QTest::addColumn<bool>("from_inside_frame");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first, before the frame") << 0 << false << "bcd";
    QTest::newRow("last, before the frame") << 3 << false << "abc";
    // Index 2 is "c". "a" runs first and cancels it, so "c" must be dropped although its frame has
    // already begun.
    QTest::newRow("later call, by an earlier one of the same frame") << 2 << true << "abd";
}

void TestFrameScheduler::cancel() {
    QFETCH(int, cancel_index);
    QFETCH(bool, from_inside_frame);
    QFETCH(QString, expected);
    FrameScheduler s;
    QString ran;
    std::vector<FrameScheduler::Handle> handles;
    for (QChar c : QStringLiteral("abcd")) {
        // handles is captured by reference because it is still being filled: a copy made for "a"
        // would hold no handle at all, while at run time the vector holds all four.
        handles.push_back(s.schedule_once([&ran, c, &s, &handles, cancel_index, from_inside_frame] {
            ran += c;
            // QVERIFY returns from the lambda alone; the frame and the test go on after a failure.
            if (from_inside_frame && c == QLatin1Char('a')) QVERIFY(s.cancel(handles[std::size_t(cancel_index)]));
        }));
    }
    if (!from_inside_frame) {
        QVERIFY(s.is_pending(handles[std::size_t(cancel_index)]));
        QVERIFY(s.cancel(handles[std::size_t(cancel_index)]));
        QVERIFY(!s.is_pending(handles[std::size_t(cancel_index)]));
        QVERIFY(!s.cancel(handles[std::size_t(cancel_index)]));  // twice: nothing left to cancel
    }
    s.run_frame();
    QCOMPARE(ran, expected);
    // Handle 1 is "b", which ran in each of the rows. Cancelling a finished call returns false.
    QVERIFY(!s.cancel(handles[1]));  // already ran
}

void TestFrameScheduler::delayed_call_waits_for_its_delay() {
    FrameScheduler s;
    QElapsedTimer clock;
    clock.start();
    qint64 ran_at = -1;
    // The delay is given in seconds, the clock counts milliseconds: 0.15 is 150 ms. The check
    // below allows the call to come up to 5 ms early.
    s.schedule_once([&] { ran_at = clock.elapsed(); }, 0.15);
    s.run_frame();
    QCOMPARE(ran_at, qint64(-1));  // not due yet
    QTRY_VERIFY_WITH_TIMEOUT(ran_at >= 0, 3000);
    QVERIFY2(ran_at >= 145, qPrintable(QString::number(ran_at)));
}

void TestFrameScheduler::delayed_and_next_frame_calls_keep_order_when_due_together() {
    FrameScheduler s;
    QStringList order;
    s.schedule_once([&] { order << "delayed"; }, 0.05);
    // Unlike qWait, qSleep processes no events, so the 50 ms call falls due but stays pending
    // until run_frame().
    QTest::qSleep(80);
    s.schedule_once([&] { order << "next"; });
    s.run_frame();
    // The delayed call fell due first.
    QCOMPARE(order, QStringList({"delayed", "next"}));
}

void TestFrameScheduler::call_bound_to_destroyed_context_is_dropped() {
    FrameScheduler s;
    int runs = 0;
    auto* context = new QObject;
    s.schedule_once(context, [&] { ++runs; });
    auto* kept = new QObject;
    // Adding 10 instead of 1 tells the outcomes apart: 11 would mean that both ran, 1 that the
    // wrong one did.
    s.schedule_once(kept, [&] { runs += 10; });
    delete context;
    s.run_frame();
    QCOMPARE(runs, 10);
    delete kept;
}

void TestFrameScheduler::failing_call_does_not_stop_the_frame() {
    FrameScheduler s;
    QStringList order;
    s.schedule_once([&] { order << "a"; });
    // run_frame() must catch the exception itself: "c" still runs in this frame, and the scheduler
    // takes and runs a new call afterwards.
    s.schedule_once([] { throw std::runtime_error("boom"); });
    s.schedule_once([&] { order << "c"; });
    s.run_frame();
    QCOMPARE(order, QStringList({"a", "c"}));
    s.schedule_once([&] { order << "later"; });
    s.run_frame();
    QCOMPARE(order.back(), QStringLiteral("later"));
}

QTEST_MAIN(TestFrameScheduler)
#include "test_frame_scheduler.moc"
