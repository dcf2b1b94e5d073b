// Writing the playlist tree's values as JSON text.
#pragma once

#include <string>

#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// Writes value in the JSON layout: 4-space indent, ": ", no final line end.
void print_json_data(const Value& value, OutputSink& out);
std::string to_json_text(const Value& value);

}  // namespace vestrel
