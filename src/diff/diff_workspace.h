// The scratch memory of a diff: the forward and backward furthest-reach arrays,
// the work list of the divide-and-conquer, and the tables that intern lines
// and set aside the lines that cannot match.
// A diff only writes what it reads, so one workspace serves any number of
// diffs in a row (the character refinements of one request, for instance)
// without clearing; it is never shared between threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/diff_types.h"
#include "diff/lcs_split.h"
#include "diff/search_limits.h"

namespace kelvora::diff {

class DiffWorkspace {
 public:
  // Makes both arrays hold at least 2(n+m+1) cells; new cells are -1. Returns the
  // diagonal offset n+m+1. Throws FatalError when the sizes do not fit 32-bit indices.
  std::int32_t prepare(std::size_t n, std::size_t m);
  // Throws FatalError when n and m elements do not fit 32-bit indices.
  static void checkSizes(std::size_t n, std::size_t m);

  std::vector<std::int32_t> forward;   // furthest x per diagonal, forward search
  std::vector<std::int32_t> backward;  // smallest x per diagonal, backward search
  std::vector<DiffBox> pending;        // boxes still to solve, next on top

  // The work each diff on this workspace may spend, and whether the last one
  // spent it, so that its script may be longer than a shortest one.
  SearchLimits limits;
  bool lastDiffCut = false;
  // The diagonals the last diff of the generic or character core visited.
  std::int64_t lastDiffWork = 0;
  // The bounds of each text's character refinement.
  RefineLimits refine;

  // Interning tables (line ids per side, hash slots, one representative per id).
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  std::vector<std::uint64_t> slots;
  std::vector<std::string_view> distinct;
  std::vector<std::uint8_t> distinctSides;  // bit 1: on the old side, bit 2: on the new side
  // The lines whose text is on both sides: their ids and their positions.
  std::vector<std::uint32_t> oldKept;
  std::vector<std::uint32_t> newKept;
  std::vector<std::int32_t> oldKeptAt;
  std::vector<std::int32_t> newKeptAt;
  // The core's edits over the kept lines, and which lines they leave matched.
  std::vector<DiffEdit> keptEdits;
  std::vector<std::uint8_t> oldMatched;
  std::vector<std::uint8_t> newMatched;
  // The row split of the line diff's large boxes.
  LcsSplitter splitter;
};

}  // namespace kelvora::diff
