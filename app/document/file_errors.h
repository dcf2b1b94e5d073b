// SPDX-License-Identifier: GPL-3.0-or-later
// What the playlist readers and writers throw.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vestrel {

// What load_file() throws; what() is the whole "Error loading file: {e}".
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or decoded, or JSON that does not parse;
// what() says what and where (path, byte offset, line).
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A tree the writers cannot put into the file (e.g. a list where a channel's
// text field should be), or a failing output. what() says what and where.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // what() is lead + reason.
    SaveError(std::string_view lead, std::string_view reason)
        : std::runtime_error(std::string(lead).append(reason)), reason_at_(lead.size()) {}

    // what() without the lead that the whole-file saves put in front
    // ("Cannot save {path}: "), for callers that word the message themselves.
    const char* reason() const noexcept { return what() + reason_at_; }

private:
    std::size_t reason_at_ = 0;
};

}  // namespace vestrel
