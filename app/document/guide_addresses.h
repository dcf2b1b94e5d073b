// SPDX-License-Identifier: GPL-3.0-or-later
// The programme guide addresses a playlist's header names: x-tvg-url (also
// spelt url-tvg, and tvg-url by some lists) on the #EXTM3U line, each holding
// one address or several joined with ",". Read from and written to the
// root's header text, so both reading forms, the JSON project and the M3U
// writers see the same addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/document/value.h"

namespace vestrel {

// True for the header attributes that name guide addresses.
bool is_guide_address_key(std::string_view key);

// The addresses in the order written, each once, blanks around them dropped.
std::vector<std::string> guide_addresses_of_header(std::string_view header);
std::vector<std::string> guide_addresses(const Value& root);

// The header with its guide attributes replaced by one x-tvg-url holding
// addresses (joined with ","), where the first of them stood (else first on
// the line); everything else on the line and the lines after it stay as they
// are. No addresses: the guide attributes are removed.
std::string header_with_guide_addresses(std::string_view header, const std::vector<std::string>& addresses);

// The same on a tree's root (adds or removes the header text as needed).
void set_guide_addresses(Map& root, const std::vector<std::string>& addresses);

}  // namespace vestrel
