// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/frame_scheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace vestrel {

FrameScheduler& FrameScheduler::instance() {
    static FrameScheduler* scheduler = new FrameScheduler(QCoreApplication::instance());
    return *scheduler;
}

FrameScheduler::FrameScheduler(QObject* parent) : QObject(parent) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // debounce delays are meant to the millisecond
    connect(&timer_, &QTimer::timeout, this, &FrameScheduler::run_frame);
}

FrameScheduler::Handle FrameScheduler::schedule_once(std::function<void()> fn, double delay_seconds) {
    Entry entry{next_handle_++, clock_.elapsed(), false, nullptr, std::move(fn)};
    if (delay_seconds > 0 && std::isfinite(delay_seconds))
        entry.due_ms += static_cast<qint64>(std::llround(delay_seconds * 1000.0));
    entries_.push_back(std::move(entry));
    arm();
    return entries_.back().handle;
}

FrameScheduler::Handle FrameScheduler::schedule_once(QObject* context, std::function<void()> fn, double delay_seconds) {
    Handle h = schedule_once(std::move(fn), delay_seconds);
    entries_.back().guarded = true;
    entries_.back().context = context;
    return h;
}

bool FrameScheduler::cancel(Handle handle) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [handle](const Entry& e) { return e.handle == handle; });
    if (it != entries_.end()) {
        entries_.erase(it);
        arm();
        return true;
    }
    // A call of the running frame may cancel one that comes after it.
    for (std::size_t i = batch_next_; i < batch_.size(); ++i) {
        if (batch_[i].handle == handle && batch_[i].fn) {
            batch_[i].fn = nullptr;
            return true;
        }
    }
    return false;
}

bool FrameScheduler::is_pending(Handle handle) const {
    if (std::any_of(entries_.begin(), entries_.end(), [handle](const Entry& e) { return e.handle == handle; }))
        return true;
    for (std::size_t i = batch_next_; i < batch_.size(); ++i)
        if (batch_[i].handle == handle && batch_[i].fn) return true;
    return false;
}

void FrameScheduler::run_frame() {
    if (running_) return;  // a call that spins the event loop must not start a nested frame
    running_ = true;
    const qint64 now = clock_.elapsed();
    const Handle frame_limit = next_handle_;  // calls scheduled from here on wait a frame

    // Take this frame's batch out first: a call may schedule or cancel others.
    batch_.clear();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->handle < frame_limit && it->due_ms <= now) {
            batch_.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // Due earlier first; the same due time keeps scheduling order.
    std::stable_sort(batch_.begin(), batch_.end(), [](const Entry& a, const Entry& b) { return a.due_ms < b.due_ms; });
    for (batch_next_ = 0; batch_next_ < batch_.size();) {
        Entry& e = batch_[batch_next_++];
        auto fn = std::move(e.fn);
        e.fn = nullptr;
        if (!fn || (e.guarded && e.context.isNull())) continue;
        // A failing call must not end the program nor stall later frames.
        try {
            fn();
        } catch (const std::exception& ex) {
            std::printf("Error in scheduled call: %s\n", ex.what());
            std::fflush(stdout);
        } catch (...) {
            std::printf("Error in scheduled call: unknown error\n");
            std::fflush(stdout);
        }
    }
    batch_.clear();
    batch_next_ = 0;
    running_ = false;
    arm();
}

void FrameScheduler::run_until_idle(double max_wait_seconds) {
    QElapsedTimer waited;
    waited.start();
    while (!entries_.empty() && waited.elapsed() <= static_cast<qint64>(max_wait_seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        run_frame();
    }
}

void FrameScheduler::arm() {
    if (entries_.empty()) {
        timer_.stop();
        return;
    }
    qint64 earliest = entries_.front().due_ms;
    for (const Entry& e : entries_) earliest = std::min(earliest, e.due_ms);
    const qint64 wait = std::max<qint64>(0, earliest - clock_.elapsed());
    timer_.start(static_cast<int>(std::min<qint64>(wait, 24 * 3600 * 1000)));
}

}  // namespace vestrel
