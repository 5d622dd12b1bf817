// JSON string text of byte strings: the writer's one escaping rule, shared by
// every JSON reply, the externs' enum entries and the start-state script's
// alert message.
//
// Escapes: \" \\ \n \r \t; "<" and ">" as \u003c and \u003e, so no text can
// close a script element; every other character below U+0020 as \u00xx
// (lowercase hex); U+2028 and U+2029 as \u2028 and \u2029, which older
// JavaScript does not accept raw inside a string literal (same value for a
// JSON reader). Everything else is written as itself.
//
// Bytes are repaired by the system's one lenient UTF-8 rule (text/utf8.h):
// each byte outside a well-formed sequence becomes one U+FFFD. The refined
// diff counts characters by the same rule, so the "beg"/"end" ranges of a
// line with a bad byte still point at the right characters in the browser.
// Never fails.
#pragma once

#include <string>
#include <string_view>

#include "closure/json_output.h"

namespace kelvora::closure {

// Appends `bytes` escaped, without the surrounding quotes.
void appendJsonEscaped(std::string_view bytes, JsonOutput& out);
void appendJsonEscaped(std::string_view bytes, std::string& out);

// Appends `bytes` as a JSON string literal, quotes included.
void appendJsonString(std::string_view bytes, JsonOutput& out);
void appendJsonString(std::string_view bytes, std::string& out);

}  // namespace kelvora::closure
