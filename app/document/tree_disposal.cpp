// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/tree_disposal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vestrel {

namespace {

// Destroys handed-over objects on one detached background thread. dispose_later puts each object
// on the shared queue and wakes the thread; wait_for_disposal sleeps until the queue is empty and
// no object is half freed. The lock guards waiting, busy and started.
struct DisposalQueue {
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::unique_ptr<Disposal>> waiting;
    std::size_t busy = 0;  // taken off the queue, not freed yet
    bool started = false;

    void run() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            wake.wait(g, [this] { return !waiting.empty(); });
            std::unique_ptr<Disposal> next = std::move(waiting.front());
            waiting.pop_front();
            ++busy;
            // Freeing runs without the lock, so other threads can hand over more meanwhile; busy
            // keeps wait_for_disposal waiting for the object already off the queue.
            g.unlock();
            next.reset();
            g.lock();
            --busy;
            if (waiting.empty() && busy == 0) idle.notify_all();
        }
    }
};

// Never destroyed: the thread may still be freeing while the process exits.
DisposalQueue& queue() {
    static DisposalQueue* q = new DisposalQueue;
    return *q;
}

}  // namespace

void dispose_later(std::unique_ptr<Disposal> held) {
    if (!held) return;
    DisposalQueue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    if (!q.started) {
        // The caller holds the lock, so only one thread is ever started.
        std::thread([&q] { q.run(); }).detach();
        q.started = true;
    }
    q.waiting.push_back(std::move(held));
    q.wake.notify_one();
}

void wait_for_disposal() {
    DisposalQueue& q = queue();
    std::unique_lock<std::mutex> g(q.lock);
    q.idle.wait(g, [&q] { return q.waiting.empty() && q.busy == 0; });
}

}  // namespace vestrel
