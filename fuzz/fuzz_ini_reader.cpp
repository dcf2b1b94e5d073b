// SPDX-License-Identifier: GPL-3.0-or-later
// INI reading: any bytes either read or fail with IniParseError, and what is
// read serializes to text that reads back as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings/ini_document.h"

using namespace vestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IniDocument doc;
    try {
        doc = IniDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const IniParseError&) {
        return 0;
    }
    for (const char* eol : {"\n", "\r\n"}) {
        try {
            if (IniDocument::parse(doc.serialize(eol)) != doc) std::abort();
        } catch (const IniParseError&) {
            std::abort();
        }
    }
    return 0;
}
