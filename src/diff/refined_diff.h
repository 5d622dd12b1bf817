// The line diff shown for a modified text file: lines without one trailing CR,
// the line diff, context lines around each change, character ranges inside
// directly replaced lines, and every command with the lines it covers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/diff_types.h"
#include "diff/diff_workspace.h"

namespace kelvora::diff {

// `line` without its last byte when that byte is a CR; else unchanged.
std::string_view stripCarriageReturn(std::string_view line);

// The refined diff of two file contents (bytes) with `context` unchanged lines
// around each change (0 or less: none). Lines are compared by their bytes
// after one trailing CR is dropped. Never fails on consistent input.
std::vector<DiffWithContext> refinedDiff(std::int32_t context, std::string_view oldText, std::string_view newText);
// The same, on the caller's workspace (one per request, reused across files).
std::vector<DiffWithContext> refinedDiff(std::int32_t context, std::string_view oldText, std::string_view newText,
                                         DiffWorkspace& workspace);

}  // namespace kelvora::diff
