#include "diff/diff_core.h"

#include <functional>
#include <string>

#include "diff/line_intern.h"
#include "diff/matched_lines.h"
#include "text/fatal_error.h"

namespace kelvora::diff {

namespace detail {

namespace {

[[noreturn]] void outOfBounds(std::int64_t index, std::size_t length) {
  throw FatalError("index out of bounds: index " + std::to_string(index) + ", length " + std::to_string(length));
}

void checkIndex(std::int64_t index, std::size_t length) {
  if (index < 0 || index >= static_cast<std::int64_t>(length)) outOfBounds(index, length);
}

// An end bound may equal the length.
void checkBound(std::int64_t bound, std::int64_t low, std::size_t length) {
  if (bound < low || bound > static_cast<std::int64_t>(length)) outOfBounds(bound, length);
}

}  // namespace

// Every search of a box or of its sub-boxes touches only the diagonals
// x0-y1-1 .. x1-y0+1 and the elements inside the box, so checking these once
// is the same as checking every access.
void checkCoreBounds(std::size_t forwardSize, std::size_t backwardSize, std::int32_t n, std::int32_t m,
                     std::int32_t off, const DiffBox& box) {
  checkBound(box.x0, 0, static_cast<std::size_t>(n));
  checkBound(box.x1, box.x0, static_cast<std::size_t>(n));
  checkBound(box.y0, 0, static_cast<std::size_t>(m));
  checkBound(box.y1, box.y0, static_cast<std::size_t>(m));
  if (box.x0 == box.x1 || box.y0 == box.y1) return;  // no search runs
  const std::int64_t lowest = std::int64_t{off} + box.x0 - box.y1 - 1;
  const std::int64_t highest = std::int64_t{off} + box.x1 - box.y0 + 1;
  for (std::size_t size : {forwardSize, backwardSize}) {
    checkIndex(lowest, size);
    checkIndex(highest, size);
  }
}

}  // namespace detail

namespace {

// Interned lines: equal exactly when their ids are equal. Large boxes may
// be split by rows; the splitter is prepared on first use.
struct InternedLineMatch {
  const std::uint32_t* a;
  const std::uint32_t* b;
  DiffWorkspace& ws;
  bool rowsReady = false;

  bool operator()(std::int32_t i, std::int32_t j) const { return a[i] == b[j]; }
  std::pair<std::int32_t, std::int32_t> splitByRows(const DiffBox& box) {
    if (!rowsReady) ws.splitter.prepare(ws.oldKept, ws.newKept, ws.distinct.size());
    rowsReady = true;
    const LcsSplitter::Split split = ws.splitter.split(box);
    return {split.x, split.y};
  }
};

// Solves the lines interned in `ws`, of which the core sees only the kept
// ones, and appends the edits over all of them, shifted by the common prefix
// that the caller trimmed before interning.
void diffInterned(DiffWorkspace& ws, std::int32_t prefix, std::vector<DiffEdit>& edits) {
  const auto n = static_cast<std::int32_t>(ws.oldKept.size());
  const auto m = static_cast<std::int32_t>(ws.newKept.size());
  const std::int32_t off = ws.prepare(ws.oldKept.size(), ws.newKept.size());
  InternedLineMatch match{ws.oldKept.data(), ws.newKept.data(), ws};
  SearchBudget budget{ws.limits};
  ws.keptEdits.clear();
  detail::runCore(match, ws.forward.data() + off, ws.backward.data() + off, DiffBox{0, n, 0, m}, budget, ws.pending,
                  ws.keptEdits);
  ws.lastDiffCut = budget.cut;
  markMatchedLines(ws.keptEdits, ws.oldKeptAt, ws.newKeptAt, ws.oldIds.size(), ws.newIds.size(), ws.oldMatched,
                   ws.newMatched);
  appendUnmatchedRuns(ws.oldMatched, ws.newMatched, prefix, edits);
}

}  // namespace

std::vector<DiffEdit> diffLineVectors(std::span<const std::string_view> oldLines,
                                      std::span<const std::string_view> newLines, DiffWorkspace& workspace) {
  // The core trims the common prefix, then the common suffix, before anything
  // else; doing that here on the bytes leaves only the middle to intern. The
  // core is the same under a shift of both sequences, so the middle is solved
  // on its own and its edits shifted back.
  std::size_t n = oldLines.size(), m = newLines.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && oldLines[prefix] == newLines[prefix]) ++prefix;
  while (n > prefix && m > prefix && oldLines[n - 1] == newLines[m - 1]) --n, --m;
  DiffWorkspace::checkSizes(oldLines.size(), newLines.size());
  std::vector<DiffEdit> edits;
  const auto p = static_cast<std::int32_t>(prefix);
  workspace.lastDiffCut = false;
  if (prefix == n || prefix == m) {
    if (prefix != n) edits.emplace_back(DiffDel{p, p, static_cast<std::int32_t>(n - prefix)});
    if (prefix != m) edits.emplace_back(DiffAdd{p, p, static_cast<std::int32_t>(m - prefix)});
    return edits;
  }
  internLines(oldLines.subspan(prefix, n - prefix), newLines.subspan(prefix, m - prefix), workspace);
  diffInterned(workspace, p, edits);
  return edits;
}

std::vector<DiffEdit> diffLineVectors(std::span<const std::string_view> oldLines,
                                      std::span<const std::string_view> newLines) {
  DiffWorkspace workspace;
  return diffLineVectors(oldLines, newLines, workspace);
}

std::vector<DiffEdit> diffCharVectors(std::u32string_view oldChars, std::u32string_view newChars,
                                      DiffWorkspace& workspace) {
  return diffVectors(std::equal_to<char32_t>{}, oldChars, newChars, workspace);
}

std::vector<DiffEdit> diffCharVectors(std::u32string_view oldChars, std::u32string_view newChars) {
  DiffWorkspace workspace;
  return diffCharVectors(oldChars, newChars, workspace);
}

std::vector<DiffEdit> myersDiffLines(std::vector<std::int32_t>& V1, std::vector<std::int32_t>& V2,
                                     std::span<const std::string_view> A, std::span<const std::string_view> B,
                                     std::int32_t off, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                                     std::int32_t y1) {
  return myersDiff(std::equal_to<std::string_view>{}, V1, V2, A, B, off, x0, x1, y0, y1);
}

std::vector<DiffEdit> myersDiffChars(std::vector<std::int32_t>& V1, std::vector<std::int32_t>& V2,
                                     std::u32string_view A, std::u32string_view B, std::int32_t off,
                                     std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  return myersDiff(std::equal_to<char32_t>{}, V1, V2, A, B, off, x0, x1, y0, y1);
}

DiagonalWindow extendDiagonalRange(std::int32_t low, std::int32_t high, std::int32_t dmin, std::int32_t dmax,
                                   std::vector<std::int32_t>& cells, std::int32_t off, std::int32_t sentinel) {
  if (low > dmin) detail::checkIndex(std::int64_t{low} - 2 + off, cells.size());
  if (high < dmax) detail::checkIndex(std::int64_t{high} + 2 + off, cells.size());
  return detail::stepWindow(DiagonalWindow{low, high}, dmin, dmax, cells.data() + off, sentinel);
}

std::vector<DiffCommand> toDiffCommands(const std::vector<DiffEdit>& edits) {
  std::vector<DiffCommand> commands;
  commands.reserve(edits.size());
  for (const auto& e : edits) commands.push_back(toDiffCommand(e));
  return commands;
}

std::vector<DiffCommand> diffLineCommands(std::span<const std::string_view> oldLines,
                                          std::span<const std::string_view> newLines) {
  return toDiffCommands(diffLineVectors(oldLines, newLines));
}

std::vector<DiffCommand> diffCharCommands(std::u32string_view oldChars, std::u32string_view newChars,
                                          DiffWorkspace& workspace) {
  return toDiffCommands(diffCharVectors(oldChars, newChars, workspace));
}

std::vector<DiffCommand> diffCharCommands(std::u32string_view oldChars, std::u32string_view newChars) {
  DiffWorkspace workspace;
  return diffCharCommands(oldChars, newChars, workspace);
}

}  // namespace kelvora::diff
