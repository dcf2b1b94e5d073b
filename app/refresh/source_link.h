// SPDX-License-Identifier: GPL-3.0-or-later
// Linking a playlist to the source it is refreshed from. A playlist read
// from an address already names its source under kSourceKey (the fetcher
// writes it, without the password); linking makes the tree as it is the
// snapshot that later refreshes compare with.
#pragma once

#include "app/document/value.h"
#include "app/editing/edit.h"

#include <memory>

#include <string>
#include <string_view>

namespace vestrel::refresh {

// Links a tree just fetched from an address to that address (its kSourceKey
// text). True when it was linked; false when the tree names no source (a
// local file), and then nothing changes. For the opening sequence, before
// the tree becomes a document.
bool link_fetched_playlist(const Value& root);

// Links a tree to remembered_address (the address as a playlist keeps it,
// with no password): kSourceKey is set to it and the tree as it is becomes
// the snapshot. Rules and the drop warning of an earlier link are kept.
void link_to_address(const Value& root, std::string_view remembered_address);

// link_to_address as one undoable edit of an open playlist: undo gives back
// the tree as it was (its earlier link, or none).
std::unique_ptr<Edit> make_link_edit(std::string remembered_address);

// The address a linked tree is refreshed from; empty when it is not linked.
// Throws std::runtime_error when its refresh state cannot be read.
std::string linked_address(const Value& root);

}  // namespace vestrel::refresh
