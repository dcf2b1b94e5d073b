// SPDX-License-Identifier: GPL-3.0-or-later
// The per-test HOME that CTest sets, emptied for a test. Refuses any other
// folder, so a test run by hand never touches a real home folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vestrel::test {

// Use as ASSERT_NO_FATAL_FAILURE(reset_test_home(home_)).
inline void reset_test_home(std::filesystem::path& home) {
    const char* env = std::getenv("HOME");
    ASSERT_NE(env, nullptr);
    home = env;
    ASSERT_NE(home.string().find("test-home"), std::string::npos) << "refusing to touch a real home folder";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
}

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// config.cfg as a first start writes it.
inline const std::string kFirstRun = "[GENERAL]\nlast_file = \ndark_mode = true\n\n[PLUGINS]\nenabled = \n\n";

// A fresh test home with an empty folder for config.cfg in it.
class ConfigFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(reset_test_home(home_));
        dir_ = home_ / "cfg";
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "config.cfg";
    }
    std::filesystem::path home_, dir_, file_;
};

}  // namespace vestrel::test
