// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the plug-in host tests: installing fixture scripts into
// the (per-test) plug-ins folder, a fresh config.cfg, and capturing what goes
// to standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"

namespace vestrel::test {

namespace fs = std::filesystem;

// These tests empty and fill the plug-ins folder and write config files: run
// them only under CTest, which points HOME and XDG_* at a folder of the build.
inline bool in_test_home() {
    const char* home = std::getenv("HOME");
    return std::getenv("VESTREL_FIXTURES") && home && std::string(home).find("test-home") != std::string::npos;
}

// The opening of the stand-alone exit tests (plain programs, since what they
// check happens after main returns): 0 when the interpreter runs, otherwise
// the exit status, with the reason on stderr.
inline int start_exit_test() {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest.\n");
        return 2;
    }
    std::string error;
    if (!python::ensure_started(&error)) {
        std::fprintf(stderr, "no interpreter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

inline fs::path fixture(const std::string& name) {
    const char* dir = std::getenv("VESTREL_FIXTURES");
    return fs::path(dir ? dir : "tests/fixtures") / "plugins" / "scripts" / name;
}

// The plug-ins folder emptied and filled with (relative path <- fixture file).
inline fs::path install_plugins(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path dir = get_plugins_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    for (const auto& [rel, src] : files) {
        fs::path to = dir / rel;
        fs::create_directories(to.parent_path());
        fs::copy_file(fixture(src), to, fs::copy_options::overwrite_existing);
    }
    return dir;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What scripts and the manager printed since testing::internal::CaptureStdout().
inline std::vector<std::string> captured_lines() {
    flush_script_output();
    return split_lines(testing::internal::GetCapturedStdout());
}

// config.cfg of the test home, written anew with these plug-ins enabled.
inline fs::path config_path() { return fs::path(std::getenv("HOME")) / "test-config.cfg"; }

inline std::unique_ptr<ConfigManager> fresh_config(const std::vector<std::string>& enabled) {
    fs::remove(config_path());
    auto cfg = std::make_unique<ConfigManager>(config_path().string());
    cfg->set_enabled_plugins(enabled);
    return cfg;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vestrel::test
