// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/lock_wait_rescue.h"

#include "app/document/emw_file_utils.h"
#include "app/editing/playlist_document.h"
#include "app/plugins/lock_wait.h"
#include "app/ui/common/translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <spawn.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
// Saves the open playlist while the window is stuck and asks, from a second process, whether to
// end the program. LockWaitRescueFor registers a save and an offer callback for as long as it
// lives. The save yields a path or an error text, and offer_in_own_process passes both as
// arguments to a new run of the program. There run_lock_wait_offer turns them into a dialog and
// answers through its exit status. The program to start has to be named beforehand with
// set_lock_wait_offer_program, and a mutex guards that name because different threads set and read
// it.
extern char** environ;
#endif

namespace vestrel {

namespace fs = std::filesystem;

namespace {

std::mutex program_mutex;
std::string offer_program;

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new name.
std::string program() {
    std::lock_guard<std::mutex> lk(program_mutex);
    return offer_program;
}

std::string file_stem_of(const std::string& file_path) {
    std::string stem = file_path.empty() ? std::string() : fs::path(file_path).stem().string();
    // Control characters become "_" so that they stay out of the file name. The cast matters where
    // char is signed: bytes of UTF-8 letters would be negative there, count as below 0x20 and be
    // replaced too.
    for (char& c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return stem.empty() ? std::string("playlist") : stem;
}

// The dialog of the offer, in a process of its own: waits for it to be
// answered, or ends it (by its id) once the window goes on by itself.
bool offer_in_own_process(const std::string& path, const std::string& error, const std::atomic<bool>& ui_waiting) {
#if defined(_WIN32)
    (void)path, (void)error, (void)ui_waiting;
    return false;
#else
    const std::string exe = program();
    if (exe.empty()) return false;
    // The order is fixed by run_lock_wait_offer, which reads the path at index 2 and the error at
    // index 3. argv points into these strings, so args must stay unchanged until the spawn.
    std::vector<std::string> args{exe, kLockWaitOfferArgument, path, error};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the dialog is still open, which lets the loop also watch
        // ui_waiting, every 50 ms. Only a normal exit with kLockWaitOfferEnd counts as "End"; a
        // crash, a signal or any other status gives false.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == kLockWaitOfferEnd;
        if (done < 0) return false;
        // The window goes on by itself, so the question is void. The second, blocking waitpid
        // collects the ended child, which would otherwise remain as a zombie.
        if (!ui_waiting) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#endif
}

}  // namespace

std::string recovery_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    // A relative or empty XDG_STATE_HOME is ignored. Without a usable HOME the folder ends up
    // below the current directory.
    if (state && *state && fs::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".local" / "state";
    }
    return (base / "vestrel" / "recovery").string();
}

std::string save_recovery_copy(const PlaylistDocument& document) {
    const fs::path folder = recovery_folder();
    // No error when the folder exists already; when it cannot be made this throws, and the caller
    // gets no path.
    fs::create_directories(folder);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    // The reentrant form fills a local struct; std::localtime would share one buffer with other
    // threads, and this runs beside the stuck UI thread.
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file_stem_of(document.file_path()) + "-recovery-" + stamp;
    fs::path path = folder / (base + ".json");
    // Two saves within one second would get the same name, so the second becomes
    // "news-recovery-20250101-120000-2.json" and the earlier copy is kept.
    for (int n = 2; fs::exists(path); ++n) path = folder / (base + "-" + std::to_string(n) + ".json");
    save_json(document.root(), path.string());
    return path.string();
}

void set_lock_wait_offer_program(std::string program) {
    std::lock_guard<std::mutex> lk(program_mutex);
    offer_program = std::move(program);
}

int run_lock_wait_offer(int argc, char** argv) {
#if defined(__linux__)
    // The dialog speaks for the program that started it: it goes when that
    // program ends, whoever ends it.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that ended before the prctl call sends no signal any more, but the parent id has
    // changed by then, and the run stops without a dialog.
    if (::getppid() != parent) return 0;
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));
    // Its own process: the user's language is installed here as well.
    install_translations(app);
    const QStringList args = QCoreApplication::arguments();
    const QString path = args.size() > 2 ? args.at(2) : QString();
    const QString error = args.size() > 3 ? args.at(3) : QString();
    const char* context = "LockWaitOffer";
    QString text = QCoreApplication::translate(
        context, "A plug-in keeps Python busy and the Vestrel window waits for it, so it does not respond.");
    text += QStringLiteral("\n\n");
    // Three cases: a path means the save worked, an error without a path means it failed, and
    // neither means there was no document to save.
    if (!path.isEmpty()) text += QCoreApplication::translate(context, "The playlist was saved to:\n%1").arg(path);
    else if (error.isEmpty())
        text += QCoreApplication::translate(context, "No playlist is open: nothing is lost when Vestrel ends.");
    else
        text +=
            QCoreApplication::translate(context, "The playlist could not be saved to a recovery file: %1").arg(error);
    text += QStringLiteral("\n\n");
    text += QCoreApplication::translate(context, "End Vestrel now, or wait for the plug-in to finish.");
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate(context, "Vestrel is not responding"), text);
    QPushButton* end = box.addButton(QCoreApplication::translate(context, "End Vestrel"), QMessageBox::DestructiveRole);
    QPushButton* wait = box.addButton(QCoreApplication::translate(context, "Wait"), QMessageBox::RejectRole);
    // Enter chooses to wait, so a stray key press does not end the program. Closing the box counts
    // as waiting too, since only a click on "End Vestrel" gives the other status.
    box.setDefaultButton(wait);
    box.exec();
    return box.clickedButton() == end ? kLockWaitOfferEnd : 0;
}

LockWaitRescueFor::LockWaitRescueFor(const PlaylistDocument* document, double seconds) {
    auto rescue = std::make_shared<python::LockWaitRescue>();
    if (document) {
        // Holds the bare pointer, so the document must outlive this object. An exception becomes
        // the error text with an empty path, instead of leaving the callback on the watcher's
        // thread.
        rescue->save = [document](std::string* error) -> std::string {
            try {
                return save_recovery_copy(*document);
            } catch (const std::exception& e) {
                *error = e.what();
                return {};
            }
        };
    }
    rescue->offer = offer_in_own_process;
    handle_ = python::set_lock_wait_rescue(std::move(rescue), seconds);
}

LockWaitRescueFor::~LockWaitRescueFor() { python::clear_lock_wait_rescue(handle_); }

}  // namespace vestrel
