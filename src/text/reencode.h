// Text in a named character encoding made UTF-8, as git re-encodes a commit
// whose "encoding" header names one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::text {

// `bytes` read in the encoding `encoding` (an iconv name: "ISO-8859-1",
// "Shift_JIS", ...) and written as UTF-8. Absent when the encoding is
// unknown or `bytes` hold a sequence it cannot read (the caller keeps the
// bytes, whose bad sequences then show as U+FFFD).
std::optional<std::string> reencodedToUtf8(std::string_view encoding, std::string_view bytes);

// `bytes` unchanged when they are valid UTF-8 or `encoding` is empty, else
// re-encoded from `encoding` where that succeeds.
std::string utf8FromEncoding(std::string_view encoding, std::string bytes);

}  // namespace kelvora::text
