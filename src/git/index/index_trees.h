// The index's cache-tree extension ("TREE"): for folders whose entries
// have not changed since git last wrote trees from the index, the name of
// the tree object those entries make. Nodes come in pre-order, each a
// NUL-ended name, its entry count (-1: no longer valid), a space, its
// number of sub-folders, a line feed and, when valid, the tree's name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "git/object/ref.h"

namespace kelvora::git {

// The valid nodes of the extension's payload by folder path ("" for the
// root, else "a/b"); none at all when the payload is malformed.
std::unordered_map<std::string, Ref> validCacheTrees(std::string_view payload);

}  // namespace kelvora::git
