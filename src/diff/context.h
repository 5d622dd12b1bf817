// The context pass of the refined diff: the line edits of a diff become
// commands with the unchanged lines around them. Two changes separated by at
// most 2c + 1 unchanged lines are shown with every line between them; a
// longer run is cut into c lines after the first change and c lines before
// the next, the lines in the middle left out. The browser numbers lines by
// dest_idx and prints "..." where consecutive commands are not contiguous on
// the new side, so every context command names exactly the lines it carries.
#pragma once

#include <cstdint>
#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

// Commands for `edits` (a line diff's edits, in order) of an old text of
// `oldLineCount` lines, with `context` unchanged lines around each change.
// A context of 0 or less gives the edits' own commands only. A first change
// at old line 0 gets a leading context command of size 0. Never fails.
std::vector<DiffCommand> contextCommands(std::int32_t context, std::int32_t oldLineCount,
                                         const std::vector<DiffEdit>& edits);

}  // namespace kelvora::diff
