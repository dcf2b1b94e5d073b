// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's thread keeps Python's lock in C (a call through ctypes.PyDLL,
// which never lets go of it) while the UI thread needs the lock: past the
// rescue's delay the playlist is saved and the offer to end is shown, both
// without the UI thread, and the UI thread goes on only once the save is
// done. Ending from the offer ends the process with its status.
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/gil.h"
#include "app/plugins/lock_wait.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace py = pybind11;
using namespace vestrel;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::atomic<bool> lock_kept{false};

// Starts a thread that keeps the lock for `seconds` in C (PyDLL calls keep
// it), and returns once it has it.
void keep_lock_in_c(double seconds) {
    lock_kept = false;
    {
        python::Gil gil;
        py::dict scope;
        scope["kept"] = py::cpp_function([] { lock_kept = true; });
        scope["seconds"] = int(seconds * 1000000);
        py::exec(R"(
import ctypes, threading, time
libc = ctypes.PyDLL(None)
def hold():
    time.sleep(0.1)  # start() waits for the thread with the lock let go
    kept()
    libc.usleep(seconds)
threading.Thread(target=hold, daemon=True).start()
)",
                 scope);
    }
    while (!lock_kept) std::this_thread::sleep_for(5ms);
}

std::string home_file(const char* name) {
    const std::string home = std::getenv("HOME");
    std::filesystem::create_directories(home);
    return home + "/" + name;
}

}  // namespace

TEST(LockWait, SavesAndOffersWhileTheLockIsKept) {
    ASSERT_TRUE(python::ensure_started());
    struct Case {
        const char* label;
        double hold;
        double save_takes;
        bool rescued;
        bool offered;
    };
    const Case cases[] = {
        {"a wait shorter than the delay", 0.1, 0, false, false},
        {"a long wait: save, offer, go on when the lock comes free", 1.5, 0, true, true},
        {"the lock comes free during the save: the wait lasts until it ends, no offer", 0.5, 1.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<int> saves{0};
        std::atomic<int> offers{0};
        std::atomic<bool> save_done{false};
        std::atomic<bool> waiting_when_offered{false};
        std::string offered;
        auto rescue = std::make_shared<python::LockWaitRescue>();
        rescue->save = [&](std::string*) {
            ++saves;
            std::this_thread::sleep_for(std::chrono::duration<double>(c.save_takes));
            save_done = true;
            return std::string("/recovery/playlist.json");
        };
        rescue->offer = [&](const std::string& path, const std::string&, const std::atomic<bool>& ui_waiting) {
            ++offers;
            offered = path;
            waiting_when_offered = ui_waiting.load();
            while (ui_waiting) std::this_thread::sleep_for(5ms);
            return false;
        };
        const std::uint64_t handle = python::set_lock_wait_rescue(rescue, 0.3);
        keep_lock_in_c(c.hold);
        const Clock::time_point t = Clock::now();
        { python::Gil gil; }
        const double waited = seconds_since(t);
        EXPECT_EQ(save_done.load(), c.rescued);  // already when the wait ended
        EXPECT_EQ(saves.load(), c.rescued ? 1 : 0);
        if (c.rescued) {
            EXPECT_GE(waited, std::max(c.hold, 0.3 + c.save_takes) - 0.15);
            for (int i = 0; i < 200 && offers == 0 && c.offered; ++i) std::this_thread::sleep_for(5ms);
            EXPECT_EQ(offers.load(), c.offered ? 1 : 0);
            if (c.offered) {
                EXPECT_EQ(offered, "/recovery/playlist.json");
                EXPECT_TRUE(waiting_when_offered.load());
            }
        }
        python::clear_lock_wait_rescue(handle);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(offers.load(), c.offered ? 1 : 0);
    }
    // No rescue installed: the wait is a plain one.
    keep_lock_in_c(0.5);
    { python::Gil gil; }
}

// The editor's rescue stands over the start screen's (which has nothing to
// save); once the editor's is gone, the start screen's is in force again.
TEST(LockWait, TheNewestRescueStillInstalledIsInForce) {
    ASSERT_TRUE(python::ensure_started());
    std::atomic<int> editor_saves{0};
    std::atomic<int> start_offers{0};
    std::string offered_path = "unset", offered_error = "unset";
    auto start = std::make_shared<python::LockWaitRescue>();
    start->offer = [&](const std::string& path, const std::string& error, const std::atomic<bool>& ui_waiting) {
        offered_path = path;
        offered_error = error;
        ++start_offers;
        while (ui_waiting) std::this_thread::sleep_for(5ms);
        return false;
    };
    auto editor = std::make_shared<python::LockWaitRescue>();
    editor->save = [&](std::string*) {
        ++editor_saves;
        return std::string("/recovery/x.json");
    };
    const std::uint64_t start_handle = python::set_lock_wait_rescue(start, 0.3);
    python::clear_lock_wait_rescue(python::set_lock_wait_rescue(editor, 0.3));
    keep_lock_in_c(1.0);
    { python::Gil gil; }
    for (int i = 0; i < 200 && start_offers == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(editor_saves.load(), 0);
    EXPECT_EQ(start_offers.load(), 1);
    EXPECT_EQ(offered_path, "");  // nothing saved, no error: no playlist is open
    EXPECT_EQ(offered_error, "");
    python::clear_lock_wait_rescue(start_handle);
}

TEST(LockWait, EndingFromTheOfferEndsTheProcessAfterTheSave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string out = home_file("lock-wait-end.out");
    const std::string saved = home_file("lock-wait-end.json");
    std::remove(out.c_str());
    std::remove(saved.c_str());
    EXPECT_EXIT(
        {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            if (!python::ensure_started()) std::_Exit(1);
            auto rescue = std::make_shared<python::LockWaitRescue>();
            rescue->save = [saved](std::string*) {
                std::ofstream(saved) << "{}";
                return saved;
            };
            rescue->offer = [](const std::string&, const std::string&, const std::atomic<bool>&) { return true; };
            python::set_lock_wait_rescue(rescue, 0.3);
            keep_lock_in_c(60);
            python::Gil gil;
            std::_Exit(0);
        },
        testing::ExitedWithCode(python::kLockWaitEndStatus), "");
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("[PluginManager] A thread started by a plug-in has kept Python busy for 0.3 seconds and the "
                        "window waits for it. The playlist was saved to " +
                        saved + ".\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Vestrel ends at the user's request; the playlist is in " + saved), std::string::npos) << said;
    EXPECT_TRUE(std::ifstream(saved).good());
}

int main(int argc, char** argv) {
    if (!test::in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest.\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
