// The entry points of every diff: two sequences in, the shortest edit script
// out, runs merged. Three thin instances of the one core (diff/myers.h):
//   lines      - byte strings, equal when their bytes are equal (no decoding,
//                no normalisation: a trailing CR or an invalid byte counts);
//   characters - code points, equal when the same code point;
//   generic    - any element, under the caller's equality (old element first).
// Each call owns its work arrays; a caller that runs many small diffs in a row
// (the refinement of changed lines) passes one DiffWorkspace to all of them.
//
// Every script is a shortest one unless the diff exhausts its work budget
// (diff/search_limits.h; workspace.lastDiffCut then tells, and under
// `stopWhenCut` the script is incomplete): no real pair of source files
// comes near it. The line diff searches only the lines whose
// text is on both sides (the others can never match, so they change no
// shortest script's length), splits its large boxes by rows where that is
// cheaper than the search (diff/lcs_split.h), and writes every stretch
// between two matched lines as its deletion followed by its addition; which
// of several shortest scripts it gives may therefore differ from what the
// character and generic instances give on the same elements.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_types.h"
#include "diff/diff_workspace.h"
#include "diff/merge_runs.h"
#include "diff/myers.h"

namespace kelvora::diff {

// Edits turning `oldLines` into `newLines` (lines compared by bytes): between
// two matched lines at most one deletion, then at most one addition. Never fails.
std::vector<DiffEdit> diffLineVectors(std::span<const std::string_view> oldLines,
                                      std::span<const std::string_view> newLines);
std::vector<DiffEdit> diffLineVectors(std::span<const std::string_view> oldLines,
                                      std::span<const std::string_view> newLines, DiffWorkspace& workspace);

// Edits turning `oldChars` into `newChars`, in code-point offsets. Never fails.
std::vector<DiffEdit> diffCharVectors(std::u32string_view oldChars, std::u32string_view newChars);
std::vector<DiffEdit> diffCharVectors(std::u32string_view oldChars, std::u32string_view newChars,
                                      DiffWorkspace& workspace);

// Edits turning A into B under `equal(A[i], B[j])`. Never fails on its own.
template <typename Equal, typename SeqA, typename SeqB>
std::vector<DiffEdit> diffVectors(Equal equal, const SeqA& A, const SeqB& B, DiffWorkspace& workspace) {
  const auto n = static_cast<std::int32_t>(std::size(A));
  const auto m = static_cast<std::int32_t>(std::size(B));
  const std::int32_t off = workspace.prepare(std::size(A), std::size(B));
  auto match = [&](std::int32_t i, std::int32_t j) { return equal(A[i], B[j]); };
  std::vector<DiffEdit> edits;
  SearchBudget budget{workspace.limits};
  detail::runCore(match, workspace.forward.data() + off, workspace.backward.data() + off, DiffBox{0, n, 0, m},
                  budget, workspace.pending, edits);
  workspace.lastDiffCut = budget.cut;
  workspace.lastDiffWork = workspace.limits.exactWork - budget.exactWork;
  mergeRunsInPlace(edits);
  return edits;
}
template <typename Equal, typename SeqA, typename SeqB>
std::vector<DiffEdit> diffVectors(Equal equal, const SeqA& A, const SeqB& B) {
  DiffWorkspace workspace;
  return diffVectors(equal, A, B, workspace);
}

// The line and character cores on a box of the whole sequences, raw (runs not
// merged), on the caller's work arrays (diagonal d at cell d + off). Throw
// FatalError "index out of bounds" when the box or the arrays do not fit.
std::vector<DiffEdit> myersDiffLines(std::vector<std::int32_t>& V1, std::vector<std::int32_t>& V2,
                                     std::span<const std::string_view> A, std::span<const std::string_view> B,
                                     std::int32_t off, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                                     std::int32_t y1);
std::vector<DiffEdit> myersDiffChars(std::vector<std::int32_t>& V1, std::vector<std::int32_t>& V2,
                                     std::u32string_view A, std::u32string_view B, std::int32_t off,
                                     std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);

// One window step of the search (see diff/myers.h), bounds-checked: throws
// FatalError "index out of bounds" when a sentinel cell lies outside `cells`.
DiagonalWindow extendDiagonalRange(std::int32_t low, std::int32_t high, std::int32_t dmin, std::int32_t dmax,
                                   std::vector<std::int32_t>& cells, std::int32_t off, std::int32_t sentinel);

// The entry points' edits as plain commands, one for one.
std::vector<DiffCommand> diffLineCommands(std::span<const std::string_view> oldLines,
                                          std::span<const std::string_view> newLines);
std::vector<DiffCommand> diffCharCommands(std::u32string_view oldChars, std::u32string_view newChars);
std::vector<DiffCommand> diffCharCommands(std::u32string_view oldChars, std::u32string_view newChars,
                                          DiffWorkspace& workspace);
// Commands of the edits, in order.
std::vector<DiffCommand> toDiffCommands(const std::vector<DiffEdit>& edits);
template <typename Equal, typename SeqA, typename SeqB>
std::vector<DiffCommand> diffCommandsBy(Equal equal, const SeqA& A, const SeqB& B) {
  return toDiffCommands(diffVectors(equal, A, B));
}

}  // namespace kelvora::diff
