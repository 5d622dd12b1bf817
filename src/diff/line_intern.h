// Gives every line of a diff an integer id, equal ids exactly when the bytes
// are equal, so the core compares one integer where it would compare strings.
#pragma once

#include <span>
#include <string_view>

#include "diff/diff_workspace.h"

namespace kelvora::diff {

// Fills workspace.oldIds and workspace.newIds, one id per line, ids 0..k-1,
// and, for the lines whose text is on both sides, their ids (oldKept,
// newKept) and their positions (oldKeptAt, newKeptAt), in line order.
void internLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines,
                 DiffWorkspace& workspace);

}  // namespace kelvora::diff
