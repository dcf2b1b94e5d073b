// SPDX-License-Identifier: GPL-3.0-or-later
// Where Vestrel keeps its per-user files on each operating system.
//
// The lookups come in two layers: a core that takes the system name and the
// environment explicitly (so every platform's rules can be checked on any
// machine), and the convenience functions the application calls, which feed
// the core with the running system's facts.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vestrel {

// Facts about the running system that decide the per-user folders.
struct PlatformEnv {
    // "Windows", "Darwin", "Linux", "Java" (Android), or anything else.
    std::string system;
    // Environment lookup; std::nullopt when the variable is not set.
    std::function<std::optional<std::string>(const std::string&)> getenv;
    // The user's home folder (the expansion of "~").
    std::filesystem::path home;
    // Android's application storage folder, when the platform reports one.
    std::optional<std::filesystem::path> android_storage;
};

// The operating-system name of the running platform, in the spellings above.
std::string current_system_name();
// The running process's facts (real environment variables and home folder).
PlatformEnv current_platform_env();

// Core lookups: pure, they create nothing.
std::filesystem::path user_data_dir_for(const PlatformEnv& env, const std::string& app_name = "Vestrel");
std::filesystem::path plugins_dir_for(const PlatformEnv& env, const std::string& app_name = "Vestrel");
std::filesystem::path cache_dir_for(const PlatformEnv& env, const std::string& app_name = "Vestrel");
// Where logs go: $XDG_STATE_HOME/{app} or ~/.local/state/{app} on Linux.
std::filesystem::path state_dir_for(const PlatformEnv& env, const std::string& app_name = "Vestrel");

// The per-user data folder. Creates nothing.
std::filesystem::path get_user_data_dir(const std::string& app_name = "Vestrel");
// The per-user data folder (default name) joined with "config.cfg". Creates nothing.
std::filesystem::path get_config_file();
// The plug-ins folder; created with its missing parents on every call. When
// it cannot be created the path is still returned (nothing is thrown): use
// ensure_dir on it to learn why.
std::filesystem::path get_plugins_dir(const std::string& app_name = "Vestrel");
// The cache folder. Creates nothing.
std::filesystem::path get_cache_dir(const std::string& app_name = "Vestrel");
// The state folder (logs). Creates nothing.
std::filesystem::path get_state_dir(const std::string& app_name = "Vestrel");
// Creates `path` with its missing parents (an existing folder is fine) and
// returns it. Throws std::filesystem::filesystem_error on failure.
std::filesystem::path ensure_dir(const std::filesystem::path& path);

}  // namespace vestrel
