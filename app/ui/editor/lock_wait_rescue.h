// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's part of the way out of a plug-in that keeps Python's lock
// while the window needs it (python::LockWait in app/plugins/lock_wait.h):
// the recovery save of the open playlist and the offer to end the program.
// Both run on the lock watcher's thread while the UI thread is stuck, so
// neither touches a widget: the save writes the document's tree with the
// file writers, and the offer is a small dialog shown by a process of its
// own (this program started again with kLockWaitOfferArgument).
#pragma once

#include "app/plugins/lock_wait.h"

#include <cstdint>
#include <string>

namespace vestrel {

class PlaylistDocument;

// The first argument of the program run that shows the offer; then the
// recovery file's path (empty when the save failed) and the save's error.
inline constexpr const char* kLockWaitOfferArgument = "--lock-wait-offer";
// The offer run's status for "End Vestrel".
inline constexpr int kLockWaitOfferEnd = 7;

// Where recovery files go: $XDG_STATE_HOME/vestrel/recovery (by default
// ~/.local/state/vestrel/recovery).
std::string recovery_folder();

// Writes the document's tree as JSON into recovery_folder(), named after
// its file and the local time ("news-recovery-20250101-120000.json"), and
// returns the path; throws SaveError (or the folder's error) when it cannot.
std::string save_recovery_copy(const PlaylistDocument& document);

// The program whose offer run shows the dialog (main.cpp names itself).
// Without one, the rescue saves and says so on standard output, no dialog.
void set_lock_wait_offer_program(std::string program);

// The offer run: a dialog that tells where the playlist was saved and asks
// whether to end Vestrel or wait. Returns kLockWaitOfferEnd for "End".
int run_lock_wait_offer(int argc, char** argv);

// While alive, a stuck wait for the lock saves this document (none: the
// start screen's, nothing to save) and offers the way out once the wait
// passes `seconds`. The editor window holds one for its document, destroyed
// before it; main.cpp one for the whole run.
class LockWaitRescueFor {
public:
    explicit LockWaitRescueFor(const PlaylistDocument* document, double seconds = python::kLockWaitRescueSeconds);
    ~LockWaitRescueFor();
    LockWaitRescueFor(const LockWaitRescueFor&) = delete;
    LockWaitRescueFor& operator=(const LockWaitRescueFor&) = delete;

private:
    std::uint64_t handle_ = 0;
};

}  // namespace vestrel
