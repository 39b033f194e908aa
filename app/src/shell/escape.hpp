// Turning texts into script source that the page evaluates.
//
// Event payloads carry texts from outside (player names and chat from replay
// files). They reach the page only as JavaScript string literals built here,
// so no payload can end the literal and run as script.
#pragma once

#include <string>
#include <string_view>

namespace kestrow::shell {

// A double-quoted JavaScript (and JSON) string literal whose value is `text`:
//  - '"' and '\' are escaped; backspace, tab, line feed, form feed and carriage
//    return as \b \t \n \f \r; other characters below U+0020 and U+007F as \u00XX;
//  - U+2028 and U+2029 (line terminators inside older JavaScript literals) as
//    \u2028 and \u2029;
//  - '<' as \u003c, so "</script>" never appears in the source;
//  - every other valid UTF-8 sequence unchanged; each byte that is not part of
//    a valid UTF-8 sequence becomes U+FFFD.
// Pure; callable from any thread.
std::string js_string_literal(std::string_view text);

// The script that hands event `name` with `payload` to the page's dispatcher:
// window.__quorvane_dispatch("<name>", "<payload>").
std::string dispatch_script(std::string_view name, std::string_view payload);

}  // namespace kestrow::shell
