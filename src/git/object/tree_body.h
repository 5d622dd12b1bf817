// The body of a tree object: entries of octal mode, space, name, NUL and the
// 20 raw bytes of the entry's object name, with no header or separator.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "git/object/objects.h"

namespace kelvora::git {

// The Tree of `body` with its entries in stored order (none for an empty
// body); absent when any entry is malformed or truncated.
std::optional<Object> treeParser(std::string_view body);

// The ref of the first entry named `name` in `body`, read in place and only
// as far as that entry: absent when no entry has that name, or when the body
// is malformed before or in it. So it agrees with a lookup in the parsed tree
// for every sound body, and for a malformed one gives what the entries
// before the fault hold (as git, which stops reading a tree at what it needs).
std::optional<Ref> findTreeEntry(std::string_view body, std::string_view name);

// What an entry is, by the type bits of its mode: a folder (040000), a
// submodule's commit (160000, an object of another repository), or anything
// else, which git stores as a blob (files, executables, symbolic links).
enum class EntryKind : uint8_t { Folder, Gitlink, Blob };
EntryKind entryKind(int32_t mode);

}  // namespace kelvora::git
