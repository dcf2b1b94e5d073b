// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's rescue when a plug-in's thread keeps Python's lock from the
// window: the recovery copy of the playlist (where, named how, the same
// tree) and the offer run of the real program, which goes away by itself
// once the window gets the lock back.
#include <pybind11/embed.h>

#include "app/document/emw_file_utils.h"
#include "app/editing/playlist_document.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/ui/editor/lock_wait_rescue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace py = pybind11;
namespace fs = std::filesystem;
using namespace vestrel;
using namespace std::chrono_literals;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path scratch() {
    const fs::path dir = fs::path(std::getenv("HOME")) / "lock-wait-rescue";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::unique_ptr<PlaylistDocument> small_playlist(const fs::path& dir) {
    const fs::path file = dir / "news.m3u";
    std::ofstream(file) << "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttp://127.0.0.1/one\n"
                           "#EXTINF:-1,Two\nhttp://127.0.0.1/two\n";
    return PlaylistDocument::open(file.string(), false);
}

struct StateHome {
    explicit StateHome(const fs::path& p) { setenv("XDG_STATE_HOME", p.c_str(), 1); }
    ~StateHome() { unsetenv("XDG_STATE_HOME"); }
};

// Children of this process whose command line holds the offer argument.
int offer_runs() {
    int n = 0;
    DIR* proc = opendir("/proc");
    for (dirent* e; proc && (e = readdir(proc));) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_all("/proc/" + pid + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent != getpid() || state == "Z") continue;
        if (read_all("/proc/" + pid + "/cmdline").find(kLockWaitOfferArgument) != std::string::npos) ++n;
    }
    if (proc) closedir(proc);
    return n;
}

}  // namespace

TEST(LockWaitRescue, RecoveryCopyHoldsThePlaylistInTheStateFolder) {
    const fs::path dir = scratch();
    const std::unique_ptr<PlaylistDocument> doc = small_playlist(dir);
    {
        const StateHome state(dir / "state");
        const fs::path first = save_recovery_copy(*doc);
        const fs::path second = save_recovery_copy(*doc);
        EXPECT_EQ(first.parent_path(), dir / "state" / "vestrel" / "recovery");
        EXPECT_EQ(first.filename().string().rfind("news-recovery-", 0), 0u) << first;
        EXPECT_EQ(first.extension(), ".json");
        EXPECT_NE(first, second);  // two in one second keep both
        save_json(doc->root(), (dir / "expected.json").string());
        EXPECT_EQ(read_all(first), read_all(dir / "expected.json"));
        EXPECT_NO_THROW(load_file(first.string(), false));  // opens as a playlist
    }
    // No state folder named: the one under HOME.
    EXPECT_EQ(fs::path(recovery_folder()), fs::path(std::getenv("HOME")) / ".local" / "state" / "vestrel" / "recovery");
    // A folder that cannot be made: the save says why.
    std::ofstream(dir / "a-file") << "x";
    const StateHome state(dir / "a-file");
    EXPECT_ANY_THROW(save_recovery_copy(*doc));
}

TEST(LockWaitRescue, StuckWaitSavesAndTheOfferRunGoesAwayWhenTheLockComesFree) {
    ASSERT_TRUE(python::ensure_started());
    const fs::path dir = scratch();
    const std::unique_ptr<PlaylistDocument> doc = small_playlist(dir);
    const StateHome state(dir / "state");
    set_lock_wait_offer_program(VESTREL_PROGRAM);
    std::atomic<bool> kept{false};
    std::atomic<int> runs_seen{0};
    {
        LockWaitRescueFor rescue(doc.get(), 0.3);
        {
            python::Gil gil;
            py::dict scope;
            scope["kept"] = py::cpp_function([&kept] { kept = true; });
            py::exec(R"(
import ctypes, threading, time
libc = ctypes.PyDLL(None)
def hold():
    time.sleep(0.1)
    kept()
    libc.usleep(4000000)
threading.Thread(target=hold, daemon=True).start()
)",
                     scope);
        }
        while (!kept) std::this_thread::sleep_for(5ms);
        std::thread look([&] {
            for (int i = 0; i < 300 && runs_seen == 0; ++i) {
                runs_seen = offer_runs();
                std::this_thread::sleep_for(10ms);
            }
        });
        { python::Gil gil; }
        look.join();
    }
    EXPECT_EQ(runs_seen.load(), 1);  // the dialog's run was up while the window waited
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(offer_runs(), 0);  // and ended, reaped, once the lock came free
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir / "state" / "vestrel" / "recovery")) {
        ++files;
        EXPECT_EQ(e.path().filename().string().rfind("news-recovery-", 0), 0u);
    }
    EXPECT_EQ(files, 1);
    set_lock_wait_offer_program({});
}
