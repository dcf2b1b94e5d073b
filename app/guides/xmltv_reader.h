// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an XMLTV guide as a stream: bytes go in as they come (from a file
// or a download), gzip and xz are undone when the bytes start with their
// magic, and expat takes the XML piece by piece, so no document tree is ever
// built and memory follows what is kept, not the file's size. A guide that
// declares entities or brings its own DTD (<!DOCTYPE ... [ ... ]>) is refused
// before anything is expanded; a reference to an outside DTD is never
// fetched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/guides/guide.h"

namespace vestrel {

// A guide that cannot be read; what() is one line for the user.
class GuideError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GuideReadOptions {
    // The most bytes of XML taken (after unpacking): a guard against endless
    // or bomb files. A week of a big provider's guide is a few hundred MiB.
    std::uint64_t size_cap = std::uint64_t{1} << 30;
    // Set from elsewhere to stop reading (GuideError "cancelled" is thrown).
    const std::atomic<bool>* cancel = nullptr;
};

class XmltvReader {
public:
    explicit XmltvReader(GuideReadOptions options = {});
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    // Throw GuideError.
    void feed(const char* data, std::size_t n);
    Guide finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The guide in a file, read in pieces. progress(bytes read, file size) is
// called now and then. Throws GuideError naming the file.
Guide read_guide_file(const std::string& path, const GuideReadOptions& options = {},
                      const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

}  // namespace vestrel
