// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-shot calls on the UI thread's event loop: "on the next frame" or after
// a delay. Calls that fall due on the same frame run in the order they were
// scheduled; a call scheduled while a frame runs waits for the next frame.
//
//   auto h = vestrel::FrameScheduler::instance().schedule_once([] { ... });
//   vestrel::FrameScheduler::instance().cancel(h);
//
// Give a context object when the call touches a widget: the call is dropped
// silently if the context is destroyed first.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace vestrel {

class FrameScheduler : public QObject {
    Q_OBJECT
public:
    using Handle = std::uint64_t;  // 0 is never a valid handle

    // The scheduler of the UI thread; made on first use (after QApplication).
    static FrameScheduler& instance();

    explicit FrameScheduler(QObject* parent = nullptr);

    // Runs fn once, on the next frame when delay_seconds <= 0, otherwise on
    // the first frame after the delay has passed.
    Handle schedule_once(std::function<void()> fn, double delay_seconds = 0);
    Handle schedule_once(QObject* context, std::function<void()> fn, double delay_seconds = 0);

    // Drops a pending call. Returns false when it already ran, was cancelled or is unknown.
    bool cancel(Handle handle);
    bool is_pending(Handle handle) const;
    std::size_t pending_count() const { return entries_.size(); }

    // Runs one frame now: every call already due that was scheduled before
    // this call. Tests use it to step frames without waiting.
    void run_frame();

    // Runs frames until nothing is due and nothing is pending within
    // max_wait_seconds (delayed calls are waited for, with the event loop
    // running). For tests.
    void run_until_idle(double max_wait_seconds = 5.0);

private:
    struct Entry {
        Handle handle;
        qint64 due_ms;
        bool guarded;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    void arm();

    std::vector<Entry> entries_;  // kept in scheduling order
    std::vector<Entry> batch_;    // the frame being run
    std::size_t batch_next_ = 0;  // next call of batch_ to run
    bool running_ = false;
    Handle next_handle_ = 1;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace vestrel
