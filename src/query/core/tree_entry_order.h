// The order in which the tree diff walks the entries of a folder: by name
// bytes, unsigned, a name before every longer name it starts. Modes play no
// part, so a folder "a" comes before the file "a.txt" (git's own tree order,
// which sorts a folder as "a/", puts the file first). The repository's tree
// cache keeps each tree's entries in this order (ParsedTree::byName).
#pragma once

#include <compare>

#include "git/object/objects.h"

namespace kelvora::query {

std::strong_ordering compareEntryNames(const git::TreeEntry& a, const git::TreeEntry& b);

}  // namespace kelvora::query
