// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist files: reading M3U and JSON into the playlist tree, and writing
// the tree back as M3U or JSON. This header is the module's face: it brings
// in the readers, the writers, their output sinks and errors, and holds the
// whole-file entry points the program calls.
#pragma once

#include <string>
#include <string_view>

#include "app/document/file_errors.h"
#include "app/document/file_options.h"
#include "app/document/json_reader.h"
#include "app/document/json_writer.h"
#include "app/document/m3u_reader.h"
#include "app/document/m3u_writer.h"
#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// The root group level of the playlist at file_path. An empty mapping when
// is_new is set or nothing exists there. JSON when the first character other
// than white space (after an optional byte-order mark) is "{", else M3U.
// Throws LoadError. options.lossless (the default) reads M3U keeping every
// line (file_options.h); JSON reads the same either way.
MapRef load_file(const std::string& file_path, bool is_new);
MapRef load_file(const std::string& file_path, bool is_new, const FileOptions& options);

// Whole-playlist saves. The file is replaced atomically: a failure leaves any
// old file as it was and throws SaveError with a message for the user
// ("Cannot save {path}: {reason}"; reason() is the part after the lead).
// save_m3u_with and options.lossless write M3U back from what a lossless
// reading kept; save_m3u is the plain form (callers take its address).
// Either is extended M3U in UTF-8, the form of .m3u and .m3u8 files
// (save_form in file_names.h).
void save_m3u(const Value& root, const std::string& file_path);
void save_m3u_with(const Value& root, const std::string& file_path, const FileOptions& options);
void save_json(const Value& root, const std::string& file_path);
// Any other whole file the program writes (a plug-in's settings): replaced
// atomically the same way, with the same errors.
void save_bytes(std::string_view bytes, const std::string& file_path);

}  // namespace vestrel
