// The per-test HOME that CTest sets, emptied for a test. Refuses any other
// folder, so a test run by hand never touches a real home folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace vestrel::test
