// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/lock_wait.h"

#include "app/plugins/interpreter.h"
#include "app/plugins/script_time_limit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace vestrel::python {

namespace {

using Clock = std::chrono::steady_clock;

// Never freed: the watcher may still wait on it while static objects are
// destroyed at exit.
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    bool thread_started = false;

    // The rescues installed, the newest in force (the editor's over the
    // start screen's), with their handles and delays.
    struct Installed {
        std::uint64_t handle;
        std::shared_ptr<const LockWaitRescue> rescue;
        Clock::duration after;
    };
    std::vector<Installed> installed;
    bool closed = false;  // the program is ending: no more rescues
    std::uint64_t last_handle = 0;
    std::shared_ptr<const LockWaitRescue> rescue;  // installed.back()'s
    Clock::duration after{};

    void take_newest() {
        rescue = installed.empty() ? nullptr : installed.back().rescue;
        after = installed.empty() ? Clock::duration{} : installed.back().after;
    }

    bool waiting = false;
    std::uint64_t wait_id = 0;
    std::uint64_t handled_wait = 0;
    Clock::time_point since;

    // Held by the watcher while it saves; the UI thread takes it at the end
    // of every wait it made, so it cannot change the tree under the save.
    std::mutex saving;
    std::atomic<bool> ui_waiting{false};
};

Watch& watch() {
    static Watch* w = new Watch;
    return *w;
}

void rescue_now(Watch& w, const LockWaitRescue& rescue, std::uint64_t id, double seconds) {
    std::string path;
    std::string error;
    {
        std::lock_guard<std::mutex> saving(w.saving);
        {
            std::lock_guard<std::mutex> lk(w.m);
            if (!w.waiting || w.wait_id != id) return;  // the lock came free meanwhile
        }
        try {
            if (rescue.save) path = rescue.save(&error);
        } catch (const std::exception& e) {
            path.clear();
            error = e.what();
        } catch (...) {
            path.clear();
            error = "unknown error";
        }
        if (rescue.save && path.empty() && error.empty()) error = "nothing was written";
    }
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", seconds);
    write_to_stdout(std::string("[PluginManager] A thread started by a plug-in has kept Python busy for ") + waited +
                    " seconds and the window waits for it. " +
                    (!path.empty()   ? "The playlist was saved to " + path + ".\n"
                     : error.empty() ? std::string("No playlist is open.\n")
                                     : "The playlist could not be saved to a recovery file: " + error + ".\n"));
    // The window may have gone on during the save: nothing to offer then.
    const bool end = rescue.offer && w.ui_waiting && rescue.offer(path, error, w.ui_waiting);
    if (!end) return;
    std::lock_guard<std::mutex> lk(w.m);
    if (!w.waiting) return;  // the window went on before the answer
    write_to_stdout(path.empty()
                        ? std::string("[PluginManager] Vestrel ends at the user's request.\n")
                        : "[PluginManager] Vestrel ends at the user's request; the playlist is in " + path + ".\n");
    // The UI thread is stuck: no destructor, no exit handler can run.
    std::_Exit(kLockWaitEndStatus);
}

void watch_loop() {
    Watch& w = watch();
    std::unique_lock<std::mutex> lk(w.m);
    for (;;) {
        if (w.waiting && w.rescue && w.handled_wait != w.wait_id) {
            const Clock::time_point due = w.since + w.after;
            if (Clock::now() < due) {
                w.cv.wait_until(lk, due);
                continue;
            }
            w.handled_wait = w.wait_id;
            const std::shared_ptr<const LockWaitRescue> rescue = w.rescue;
            const std::uint64_t id = w.wait_id;
            const double seconds = std::chrono::duration<double>(w.after).count();
            lk.unlock();
            rescue_now(w, *rescue, id, seconds);
            lk.lock();
            // One offer per stuck spell: a wait that began while it was shown
            // is the same spell.
            if (w.waiting) w.handled_wait = w.wait_id;
            continue;
        }
        w.cv.wait(lk);
    }
}

}  // namespace

std::uint64_t set_lock_wait_rescue(std::shared_ptr<const LockWaitRescue> rescue, double seconds) {
    Watch& w = watch();
    std::lock_guard<std::mutex> lk(w.m);
    if (w.closed) return 0;
    w.installed.push_back({++w.last_handle, std::move(rescue),
                           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))});
    w.take_newest();
    if (!w.thread_started) {
        std::thread(watch_loop).detach();
        w.thread_started = true;
    }
    w.cv.notify_all();
    return w.last_handle;
}

void clear_lock_wait_rescue(std::uint64_t handle) {
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> lk(w.m);
        std::erase_if(w.installed, [handle](const Watch::Installed& i) { return i.handle == handle; });
        w.take_newest();
    }
    // A save already started reads what the caller is about to destroy.
    std::lock_guard<std::mutex> saving(w.saving);
}

void end_lock_wait_rescues() {
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> lk(w.m);
        w.closed = true;
        w.installed.clear();
        w.take_newest();
    }
    std::lock_guard<std::mutex> saving(w.saving);
}

LockWait::LockWait() {
    if (!on_host_thread()) return;
    Watch& w = watch();
    std::lock_guard<std::mutex> lk(w.m);
    if (!w.rescue) return;
    active_ = true;
    w.waiting = true;
    ++w.wait_id;
    w.since = Clock::now();
    w.ui_waiting = true;
    w.cv.notify_all();
}

LockWait::~LockWait() {
    if (!active_) return;
    Watch& w = watch();
    // The lock is ours: an offer not shown yet is not needed any more.
    w.ui_waiting = false;
    // Wait for a save of the tree that runs now.
    std::lock_guard<std::mutex> saving(w.saving);
    std::lock_guard<std::mutex> lk(w.m);
    w.waiting = false;
    w.cv.notify_all();
}

}  // namespace vestrel::python
