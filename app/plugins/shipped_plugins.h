// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in scripts that come with the program reach the per-user
// plug-ins folder by copying: the folder is scanned as any user's, and what
// the user does with a copy there (change it, delete it) is theirs to keep.
//
// The scripts and their list (shipped.txt, one file name a line) lie in one
// folder: the source tree's plugins/ for a run from the build tree, the
// installed share/vestrel/plugins otherwise. A record next to the plug-ins
// folder (shipped_plugins.json) lists each name copied with the SHA-256 of
// what was written. At each start:
// - a listed script not in the record is copied, unless the folder already
//   holds a file of that name (the user's own: it is recorded, never touched);
// - a recorded script that is gone stays gone (the user deleted it);
// - a recorded script that differs from what was written stays as it is (the
//   user changed it); one still as written is replaced by a newer shipped
//   version.
// Copies and the record are written atomically. Nothing here throws: what
// cannot be done is reported and start-up goes on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vestrel {

struct ShippedCopyReport {
    std::vector<std::string> copied;    // new in the plug-ins folder
    std::vector<std::string> updated;   // unchanged copies replaced by a newer version
    std::vector<std::string> problems;  // one line each: what could not be done
};

// The record's file name, in the folder that holds the plug-ins folder.
inline constexpr const char* kShippedRecordName = "shipped_plugins.json";

// Copies from `source` (holding shipped.txt and the scripts) into
// `plugins_dir` as described above, keeping the record in `record_file`.
ShippedCopyReport copy_shipped_plugins(const std::filesystem::path& source, const std::filesystem::path& plugins_dir,
                                       const std::filesystem::path& record_file);

// Where the shipped scripts are for a program in `executable_dir`, in the
// order looked at: the source tree's plugins/ when it runs from the build
// tree, share/vestrel/plugins beside its bin folder, the folder it was
// installed to. Only folders holding shipped.txt count; empty when none does.
std::filesystem::path shipped_plugins_source(const std::filesystem::path& executable_dir);

// Start-up: the shipped scripts of a program in `executable_dir` copied into
// the user's plug-ins folder, each problem printed as a line.
void install_shipped_plugins(const std::filesystem::path& executable_dir);

}  // namespace vestrel
