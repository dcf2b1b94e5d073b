// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the guide tests: the fixtures folder and files read whole.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vestrel::test {

inline std::string guide_fixture(const std::string& name) {
    const char* dir = std::getenv("VESTREL_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/guides/" + name;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vestrel::test
