// Refinement of changed lines: where a block of old lines is directly replaced
// by a block of new lines of the same size, each line pair gets a character
// diff, and the two commands carry the changed character ranges of every line
// (the browser highlights them), within bounds (diff/search_limits.h) that
// no ordinary source line comes near. Lines are bytes; they are decoded leniently
// only to count characters, so offsets are code points (an astral character
// counts once).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_types.h"
#include "diff/diff_workspace.h"

namespace kelvora::diff {

// The characters (code points, lenient UTF-8) of one line. Never fails.
std::u32string textChars(std::string_view line);

// For each line's character-level commands, the ranges of its deletions (old side).
SubModifications deletedCharRanges(const std::vector<std::vector<DiffCommand>>& perLineCommands);
// For each line's character-level commands, the ranges of its additions (new side).
SubModifications addedCharRanges(const std::vector<std::vector<DiffCommand>>& perLineCommands);

// `commands` with every plain deletion that is directly followed by a plain
// addition of the same size and dest_idx replaced, with that addition, by two
// refined commands; everything else unchanged and in place. A line pair past
// the bounds of `workspace.refine` gets no ranges (a block of such pairs
// stays plain). `workspace` serves every character diff. Throws FatalError
// when a pair reaches outside its lines.
std::vector<DiffCommand> refineCommands(std::span<const std::string_view> oldLines,
                                        std::span<const std::string_view> newLines,
                                        const std::vector<DiffCommand>& commands, DiffWorkspace& workspace);

// The command with the lines it covers: new lines for an addition, old lines
// otherwise; a line too long to draw is cut (diff/line_cut.h), its ranges
// with it. Throws FatalError when the command reaches outside its lines.
DiffWithContext attachLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines,
                            const DiffCommand& command);

}  // namespace kelvora::diff
