// Steps shared by the commit and tag body parsers.
#pragma once

#include <optional>
#include <string_view>

#include "git/io/parse_steps.h"
#include "git/object/ref.h"

namespace kelvora::git {

// `keyword`, 40 bytes made into a Ref, and a line feed; absent (nothing
// consumed) when the line does not fit. Non-hex bytes throw refFromHex's error.
std::optional<Ref> refLine(ParseCursor& cursor, std::string_view keyword);

// Skips header lines (and their continuation lines, which are header lines
// that begin with a space) up to and including the blank line that ends
// the header. False when the input ends before that blank line.
bool skipToEndOfHeader(ParseCursor& cursor);

}  // namespace kelvora::git
