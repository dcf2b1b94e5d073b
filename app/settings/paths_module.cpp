// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/paths_module.h"

#include <cstdlib>

#if defined(__ANDROID__)
#include <QStandardPaths>
#endif
#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vestrel {

namespace {

// A variable that is unset or empty counts as absent: an empty base would
// turn the per-user folder into a path relative to whatever the current
// folder happens to be.
std::optional<std::string> nonempty_env(const PlatformEnv& env, const std::string& name) {
    // Calling an empty std::function throws std::bad_function_call, so a PlatformEnv built without
    // a lookup is treated as one where no variable is set.
    if (!env.getenv) return std::nullopt;
    auto v = env.getenv(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// The last resort when no other rule applies: a dot folder in the home folder, so /home/u and
// "Vestrel" give /home/u/.Vestrel.
fs::path hidden_dir(const PlatformEnv& env, const std::string& app_name) { return env.home / ("." + app_name); }

// Callers dereference android_storage only after this returns true. On "Java" without a usable
// storage path they fall through to hidden_dir.
bool has_android_storage(const PlatformEnv& env) {
    return env.system == "Java" && env.android_storage && !env.android_storage->empty();
}

}  // namespace

// Android compilers define __linux__ as well, so __ANDROID__ has to be tested first or Android
// would get the XDG folders. The spellings must match those compared in the *_dir_for functions;
// "FreeBSD" and "Unknown" match none there and end at hidden_dir.
std::string current_system_name() {
#if defined(__ANDROID__)
    return "Java";
#elif defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#elif defined(__linux__)
    return "Linux";
#elif defined(__FreeBSD__)
    return "FreeBSD";
#else
    return "Unknown";
#endif
}

PlatformEnv current_platform_env() {
    PlatformEnv env;
    env.system = current_system_name();
    // The text is copied at once because a later change to the environment may invalidate the
    // pointer. A variable set to nothing comes back as an empty string, not as nullopt; telling
    // the two apart is left to the callers.
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
#if defined(_WIN32)
    if (auto p = env.getenv("USERPROFILE"); p && !p->empty()) env.home = fs::u8path(*p);
    else if (auto d = env.getenv("HOMEDRIVE"), h = env.getenv("HOMEPATH"); d && h) env.home = fs::u8path(*d + *h);
#else
    // HOME overrides the password database, which is asked only when HOME is unset or empty. When
    // neither gives a folder, home stays an empty path.
    if (auto h = env.getenv("HOME"); h && !h->empty()) {
        env.home = fs::path(*h);
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        env.home = fs::path(pw->pw_dir);
    }
#endif
#if defined(__ANDROID__)
    // Qt returns an empty string when it cannot determine the location; android_storage then stays
    // unset.
    const QString storage = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!storage.isEmpty()) env.android_storage = fs::path(storage.toStdString());
#endif
    return env;
}

// On Linux, XDG_CONFIG_HOME=/cfg gives /cfg/Vestrel, and an unset or empty variable gives
// .config/Vestrel under home.
fs::path user_data_dir_for(const PlatformEnv& env, const std::string& app_name) {
    if (env.system == "Windows") {
        if (auto base = nonempty_env(env, "APPDATA")) return fs::path(*base) / app_name;
        return env.home / app_name;
    }
    if (env.system == "Darwin") return env.home / "Library" / "Application Support" / app_name;
    if (env.system == "Linux") {
        if (auto base = nonempty_env(env, "XDG_CONFIG_HOME")) return fs::path(*base) / app_name;
        return env.home / ".config" / app_name;
    }
    if (has_android_storage(env)) return *env.android_storage / app_name;
    return hidden_dir(env, app_name);
}

// Linux keeps plug-ins under the data base, apart from the configuration folder; elsewhere they
// are a subfolder of the user data folder.
fs::path plugins_dir_for(const PlatformEnv& env, const std::string& app_name) {
    if (env.system == "Linux") {
        if (auto base = nonempty_env(env, "XDG_DATA_HOME")) return fs::path(*base) / app_name / "plugins";
        return env.home / ".local" / "share" / app_name / "plugins";
    }
    return user_data_dir_for(env, app_name) / "plugins";
}

// On Windows the cache and the logs share one application folder, so the "Cache" and "Logs"
// subfolders are what keep them apart.
fs::path cache_dir_for(const PlatformEnv& env, const std::string& app_name) {
    if (env.system == "Windows") {
        if (auto base = nonempty_env(env, "LOCALAPPDATA")) return fs::path(*base) / app_name / "Cache";
        return env.home / app_name / "Cache";
    }
    if (env.system == "Darwin") return env.home / "Library" / "Caches" / app_name;
    if (env.system == "Linux") {
        if (auto base = nonempty_env(env, "XDG_CACHE_HOME")) return fs::path(*base) / app_name;
        return env.home / ".cache" / app_name;
    }
    // User data sits directly in this same application folder, so the subfolder keeps cache files
    // from mixing with it.
    if (has_android_storage(env)) return *env.android_storage / app_name / "cache";
    return hidden_dir(env, app_name) / "cache";
}

fs::path state_dir_for(const PlatformEnv& env, const std::string& app_name) {
    if (env.system == "Windows") {
        if (auto base = nonempty_env(env, "LOCALAPPDATA")) return fs::path(*base) / app_name / "Logs";
        return env.home / app_name / "Logs";
    }
    if (env.system == "Darwin") return env.home / "Library" / "Logs" / app_name;
    if (env.system == "Linux") {
        if (auto base = nonempty_env(env, "XDG_STATE_HOME")) return fs::path(*base) / app_name;
        return env.home / ".local" / "state" / app_name;
    }
    if (has_android_storage(env)) return *env.android_storage / app_name / "state";
    return hidden_dir(env, app_name) / "state";
}

// The environment is gathered afresh on every call, so a changed variable moves the result of the
// next call.
fs::path get_user_data_dir(const std::string& app_name) { return user_data_dir_for(current_platform_env(), app_name); }

fs::path get_config_file() { return get_user_data_dir() / "config.cfg"; }

fs::path get_plugins_dir(const std::string& app_name) {
    const fs::path dir = plugins_dir_for(current_platform_env(), app_name);
    // A folder that cannot be made must not end the program: start-up reports
    // it (through ensure_dir), the scan then finds no scripts, and installing
    // one reports its own failure.
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path get_cache_dir(const std::string& app_name) { return cache_dir_for(current_platform_env(), app_name); }

fs::path get_state_dir(const std::string& app_name) { return state_dir_for(current_platform_env(), app_name); }

fs::path ensure_dir(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The return value of create_directories is false for a folder that already existed, so
    // success is judged by ec and by what is really at the path. If something other than a folder
    // is there and no error was set, ec is filled in so the exception still carries a reason.
    if (ec || !fs::is_directory(path)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        throw fs::filesystem_error("cannot create folder", path, ec);
    }
    return path;
}

}  // namespace vestrel
