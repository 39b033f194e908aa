// The league's report endpoint, fixed when the program is built.
#pragma once

#include <string_view>

namespace kestrow::core::game {

// REPORT_URL: scheme http, the league's host, path "/vlq/vlq-report.php".
std::string_view report_url();

}  // namespace kestrow::core::game
