// The "packed-refs" file: one "<40 hex> refs/<namespace>/<name>" line per
// reference, "#" comment lines, and "^<40 hex>" peeled lines after tags.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "git/object/objects.h"

namespace kelvora::git {

// The heads, tags and remote-tracking refs of `content` in file order, with
// each run of consecutive lines of one remote merged into one RefRemote.
// Lines of any other form (peeled lines, refs/notes/..., refs/stash, a
// damaged line, a name that is not 40 hex digits) are skipped and reading
// goes on, so one odd line never hides the others. Absent when the content
// holds no reference line and no comment line at all (callers then use no
// packed references).
std::optional<std::vector<PackedRefKind>> packedRefsParser(std::string_view content);

}  // namespace kelvora::git
