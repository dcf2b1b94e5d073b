// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the playlist tree's values as JSON text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// How a big tree is formatted on several threads: runs of about `piece`
// members or items, each into a buffer of its own, written in order. The
// output and its errors are those of the one-thread walk.
struct JsonPieces {
    std::size_t from = 60'000;  // members and items the tree holds, at least
    std::size_t piece = 1'024;  // members and items a piece holds, about
    unsigned threads = 4;       // formatting threads besides the caller's; 0: none
};

// Writes value in the JSON layout: 4-space indent, ": ", no final line end.
// A big tree is formatted on up to four more threads.
void print_json_data(const Value& value, OutputSink& out);
void print_json_data(const Value& value, OutputSink& out, const JsonPieces& how);
std::string to_json_text(const Value& value);

// A root text the tree holds in short and a save writes in full: a
// source-linked playlist keeps its refresh state parsed while it is open and
// has it written out only when the tree is written. The writer gets the
// root's kRefreshStateKey text and gives the text to write in its place, or
// nothing to write it as it is. Set once by the refresh library.
using DeferredTextWriter = std::optional<std::string> (*)(const Value& text);
void set_deferred_text_writer(DeferredTextWriter writer);

}  // namespace vestrel
