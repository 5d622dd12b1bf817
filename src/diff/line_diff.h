// Line splitting and the plain line diff of two file contents. Contents are
// bytes: lines are compared by their bytes, never after decoding, so two
// lines that differ only in invalid UTF-8 bytes are different lines.
#pragma once

#include <string_view>
#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

// The lines of `text`, cut at every LF (the LF dropped; a CR stays in its
// line); an LF at the very end starts no further line; the empty text has no
// lines. The views point into `text`.
std::vector<std::string_view> splitLines(std::string_view text);

// Additions and deletions (plain commands, no context, CRs kept) turning the
// lines of `oldText` into those of `newText`. Never fails.
std::vector<DiffCommand> diffTextLines(std::string_view oldText, std::string_view newText);

}  // namespace kelvora::diff
