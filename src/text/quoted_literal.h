// The quoted, backslash-escaped form of a byte string, used in error
// messages and debug texts so that any byte, printable or not, shows
// unambiguously on one line.
#pragma once

#include <string>
#include <string_view>

namespace kelvora::text {

// `bytes` between double quotes: '"' and '\' escaped, printable ASCII as is,
// control bytes as \n-style letters or \NUL-style mnemonics, DEL as \DEL and
// 0x80-0xFF as \<decimal>; "\&" separates an escape from a following
// character that would otherwise extend it. Never fails.
std::string quotedLiteral(std::string_view bytes);

}  // namespace kelvora::text
