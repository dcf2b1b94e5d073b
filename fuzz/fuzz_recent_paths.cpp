// SPDX-License-Identifier: GPL-3.0-or-later
// The recent-folders file: any bytes give a list or junk, never a crash, and
// a list written back reads as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QStringList>

#include "app/ui/file_dialog/file_dialog_paths.h"

using namespace vestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool junk = false;
    const QStringList paths = parse_recent_paths(bytes, &junk);
    if (junk && !paths.isEmpty()) std::abort();
    const QByteArray written = encode_recent_paths(paths);
    bool junk_again = false;
    if (parse_recent_paths(written, &junk_again) != paths || junk_again) std::abort();
    return 0;
}
