// Text helpers shared by the log lines of several steps.
#pragma once

#include <string>
#include <string_view>

namespace kestrow::core {

// The debug form of a text, as log lines show it: between double quotes, with
// '"' and '\\' escaped, \n \r \t \0 in their short forms and every other
// control character (C0, DEL and C1) as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace kestrow::core
