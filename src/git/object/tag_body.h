// The body of an annotated tag: "object", "type", "tag", "tagger" (absent in
// some old tags), any further headers, a blank line and the message.
#pragma once

#include <optional>
#include <string_view>

#include "git/object/objects.h"

namespace kelvora::git {

// The Tag of `body`, absent when it does not fit the tag grammar. A tag
// without a tagger line gets an empty tagger; unknown header lines are
// skipped. A non-hex object text throws refFromHex's FatalError and an
// unknown type word objectTypeFromName's.
std::optional<Object> tagParser(std::string_view body);

}  // namespace kelvora::git
