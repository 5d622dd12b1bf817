// The body of a tree object: entries of octal mode, space, name, NUL and the
// 20 raw bytes of the entry's object name, with no header or separator.
#pragma once

#include <optional>
#include <string_view>

#include "git/objects.h"

namespace kelvora::git {

// The Tree of `body` with its entries in stored order (none for an empty
// body); absent when any entry is malformed or truncated.
std::optional<Object> treeParser(std::string_view body);

}  // namespace kelvora::git
