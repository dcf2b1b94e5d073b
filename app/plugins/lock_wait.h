// SPDX-License-Identifier: GPL-3.0-or-later
// The way out when the UI thread waits for Python's lock and a plug-in's
// thread keeps it, in a C-level loop that nothing can interrupt.
//
// How: python::Gil marks every wait of the UI thread for the lock
// (LockWait). A watcher thread of its own notices a wait that lasts past a
// few seconds and, while the UI thread is still parked in it, saves the
// playlist to a recovery file and shows the offer to end the program. Both
// run on the watcher's thread, so neither may need the UI thread (it is the
// stuck one) nor Python (the lock is what it waits for): the save writes
// the document's tree with the file writers alone, the offer is shown by a
// process of its own (lock_wait_rescue.h in the editor). A wait on the lock
// with a time-out in a loop that keeps the event loop running was the other
// way; Python has no such wait, and events handled inside it would re-enter
// whatever code was about to call Python. While the save runs, a UI thread
// that gets the lock is held back at the end of its wait, so the tree does
// not change under the writer. Only python::Gil waits are watched: it is
// taken where code is about to call Python, with the tree whole; a PyRef
// let go of amid a change of the tree is not (python_ref.h). Includes no
// Python headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vestrel::python {

// How long the UI thread waits for the lock before the rescue starts.
inline constexpr double kLockWaitRescueSeconds = 4.0;
// The status of a process ended from the offer.
inline constexpr int kLockWaitEndStatus = 3;

struct LockWaitRescue {
    // Writes the playlist somewhere safe and returns where; on failure
    // returns an empty path and sets *error. Runs on the watcher's thread
    // while the UI thread waits for the lock. None: no playlist is open.
    std::function<std::string(std::string* error)> save;
    // Asks whether to end the program, without the UI thread. Returns true
    // for "end"; returns false (as soon as it can) once ui_waiting turns
    // false: the lock came free, the window goes on.
    std::function<bool(const std::string& path, const std::string& error, const std::atomic<bool>& ui_waiting)> offer;
};

// Installs the rescue for the waits that follow; the newest one still
// installed is in force. Returns a handle for clear_lock_wait_rescue().
std::uint64_t set_lock_wait_rescue(std::shared_ptr<const LockWaitRescue> rescue,
                                   double seconds = kLockWaitRescueSeconds);
// Removes the rescue installed under handle. Returns once no save of it
// runs any more.
void clear_lock_wait_rescue(std::uint64_t handle);

// For the program's close, once the event loop has ended: the exit has a
// deadline of its own (end_process_in_time in script_time_limit.h), and an
// offer shown now would outlive the program. Rescues installed later are
// ignored.
void end_lock_wait_rescues();

// One wait of the UI thread for the lock, from just before the wait until
// just after it (python::Gil). Does nothing on other threads.
class LockWait {
public:
    LockWait();
    ~LockWait();
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

private:
    bool active_ = false;
};

}  // namespace vestrel::python
