// What the playlist readers and writers throw.
#pragma once

#include <stdexcept>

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
};

}  // namespace vestrel
