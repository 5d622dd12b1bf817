// The one diff core: Myers' O(ND) difference algorithm in its linear-space,
// divide-and-conquer form. Lines, characters and caller-compared elements are
// instances of this template; they differ only in `match`. An instance that
// can split a box by rows (the line diff) does so where the search costs
// more. Every script is a shortest one unless the diff exhausts its work
// budget (diff/search_limits.h).
//
// Tie rules fix the output and are part of the contract: the prefix is
// trimmed before the suffix; both passes sweep their window from the highest
// diagonal down and take the step that consumes an old element when the two
// neighbours tie; the split point is the start of the meeting snake; the left
// half is solved before the right one.
//
// The divide-and-conquer keeps its pending boxes on a heap-allocated work
// list, so no input can exhaust the call stack.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "diff/diff_types.h"
#include "diff/diff_workspace.h"
#include "diff/lcs_split.h"
#include "diff/search_limits.h"

namespace kelvora::diff {

// Cell values written just beyond a widened window: they lose every comparison.
inline constexpr std::int32_t kForwardSentinel = -1;
inline constexpr std::int32_t kBackwardSentinel = std::numeric_limits<std::int32_t>::max();

// A window of diagonals low..high (one parity, stepped by 2).
struct DiagonalWindow {
  std::int32_t low;
  std::int32_t high;
  friend bool operator==(const DiagonalWindow&, const DiagonalWindow&) = default;
};

// What is left of a diff's work (search_limits.h) while it runs.
struct SearchBudget {
  std::int64_t exactWork;
  std::int32_t cutCost;
  std::int64_t searchBeforeRows;
  bool stopWhenCut;
  bool cut = false;  // set when some search was cut: the script may not be a shortest one

  explicit SearchBudget(const SearchLimits& limits)
      : exactWork(limits.exactWork),
        cutCost(limits.cutCost),
        searchBeforeRows(limits.searchBeforeRows),
        stopWhenCut(limits.stopWhenCut) {}
};

// A search that may give up, for an instance with a second way to split a
// box (diff/lcs_split.h): once it has visited `giveUpAfter` diagonals while
// the budget still holds `otherCost`, the other way is the cheaper one.
struct SearchExit {
  std::int64_t giveUpAfter;
  std::int64_t otherCost;
};
inline constexpr SearchExit kNoSearchExit{std::numeric_limits<std::int64_t>::max(), 0};

namespace detail {

// Moves the window one diagonal outwards on each side that has not reached the
// box's edge (inwards on a side that has) and writes the sentinel beside each
// side that moved out. `cells` points at diagonal 0; indices are in range by
// construction (the checked form is extendDiagonalRange).
inline DiagonalWindow stepWindow(DiagonalWindow w, std::int32_t dmin, std::int32_t dmax,
                                 std::int32_t* cells, std::int32_t sentinel) {
  DiagonalWindow next{};
  if (w.low > dmin) {
    cells[w.low - 2] = sentinel;
    next.low = w.low - 1;
  } else {
    next.low = w.low + 1;
  }
  if (w.high < dmax) {
    cells[w.high + 2] = sentinel;
    next.high = w.high + 1;
  } else {
    next.high = w.high - 1;
  }
  return next;
}

// The point furthest from its starting corner among those the forward search
// (cells `fwd`, window `f`) and the backward search (`bwd`, `b`) have reached,
// inside the box and neither corner; the forward one when they tie. Both
// searches have run at least one pass.
inline std::pair<std::int32_t, std::int32_t> furthestReach(const std::int32_t* fwd, DiagonalWindow f,
                                                           const std::int32_t* bwd, DiagonalWindow b,
                                                           const DiffBox& box) {
  std::int64_t best = -1;
  std::pair<std::int32_t, std::int32_t> point{box.x0, box.y0};
  for (std::int32_t d = f.high; d >= f.low; d -= 2) {
    const std::int32_t x = fwd[d], y = x - d;
    if (x > box.x1 || y > box.y1 || (x == box.x1 && y == box.y1)) continue;
    const std::int64_t progress = std::int64_t{x} + y - box.x0 - box.y0;
    if (progress > best) {
      best = progress;
      point = {x, y};
    }
  }
  for (std::int32_t d = b.high; d >= b.low; d -= 2) {
    const std::int32_t x = bwd[d], y = x - d;
    if (x < box.x0 || y < box.y0 || (x == box.x0 && y == box.y0)) continue;
    const std::int64_t progress = std::int64_t{box.x1} + box.y1 - x - y;
    if (progress > best) {
      best = progress;
      point = {x, y};
    }
  }
  return point;
}

// The middle-snake search of a box whose ranges are non-empty and whose first
// and last elements differ. `fwd` and `bwd` point at diagonal 0 of the arrays.
// Returns a point on a shortest path that is neither corner of the box, or,
// when the budget cuts the search, a point neither corner on a valid path;
// nothing when it gives up (`exit`).
template <typename Match>
std::optional<std::pair<std::int32_t, std::int32_t>> findSplitPoint(Match& match, std::int32_t* fwd,
                                                                    std::int32_t* bwd, const DiffBox& box,
                                                                    SearchBudget& budget, SearchExit exit) {
  const std::int32_t x0 = box.x0, x1 = box.x1, y0 = box.y0, y1 = box.y1;
  const std::int32_t fmid = x0 - y0;
  const std::int32_t bmid = x1 - y1;
  fwd[fmid] = x0;
  bwd[bmid] = x1;
  const bool odd = ((fmid - bmid) % 2) != 0;
  const std::int32_t dmin = x0 - y1;
  const std::int32_t dmax = x1 - y0;
  DiagonalWindow f{fmid, fmid};
  DiagonalWindow b{bmid, bmid};
  std::int64_t visited = 0;
  for (std::int32_t cost = 0;; ++cost) {
    if (visited > exit.giveUpAfter && budget.exactWork >= exit.otherCost) return std::nullopt;
    if (budget.exactWork < 0 && cost >= budget.cutCost && cost > 0) {
      budget.cut = true;
      return furthestReach(fwd, f, bwd, b, box);
    }
    // Both passes: about (high - low) / 2 + 1 diagonals each.
    const std::int64_t diagonals = std::int64_t{f.high} - f.low + 2;
    visited += diagonals;
    budget.exactWork -= diagonals;
    f = stepWindow(f, dmin, dmax, fwd, kForwardSentinel);
    // Only diagonals inside the other window can meet it; sweeping the rest
    // without the test keeps the common loop short.
    const std::int32_t fwdTestHigh = odd ? std::min(f.high, b.high) : dmin - 2;
    const std::int32_t fwdTestLow = odd ? b.low : dmax + 2;
    for (std::int32_t d = f.high; d >= f.low; d -= 2) {
      // The deletion step from d-1 when it reaches at least as far as the
      // addition step from d+1 (ties take it): the larger of the two.
      const std::int32_t start = std::max(fwd[d - 1] + 1, fwd[d + 1]);
      std::int32_t x = start;
      const std::int32_t end = std::min(x1, y1 + d);  // x < x1 and y = x - d < y1
      while (x < end && match(x, x - d)) ++x;
      fwd[d] = x;
      if (d <= fwdTestHigh && d >= fwdTestLow && bwd[d] <= x) return std::pair{start, start - d};
    }
    b = stepWindow(b, dmin, dmax, bwd, kBackwardSentinel);
    const std::int32_t bwdTestHigh = odd ? dmin - 2 : std::min(b.high, f.high);
    const std::int32_t bwdTestLow = odd ? dmax + 2 : f.low;
    for (std::int32_t d = b.high; d >= b.low; d -= 2) {
      // The addition step from d-1 when it reaches further back than the
      // deletion step from d+1 (ties take the deletion): the smaller of the two.
      const std::int32_t start = std::min(bwd[d - 1], bwd[d + 1] - 1);
      std::int32_t x = start;
      const std::int32_t end = std::max(x0, y0 + d);  // x > x0 and y = x - d > y0
      while (x > end && match(x - 1, x - d - 1)) --x;
      bwd[d] = x;
      if (d <= bwdTestHigh && d >= bwdTestLow && x <= fwd[d]) return std::pair{start, start - d};
    }
  }
}

// The search without a bound: always a point on a shortest path.
template <typename Match>
std::pair<std::int32_t, std::int32_t> findSplitPoint(Match& match, std::int32_t* fwd, std::int32_t* bwd,
                                                     const DiffBox& box) {
  SearchBudget unlimited{SearchLimits{std::numeric_limits<std::int64_t>::max(), 0, 0}};
  return *findSplitPoint(match, fwd, bwd, box, unlimited, kNoSearchExit);
}

// The split of a box: by the middle-snake search, or for an instance that can
// split by rows (`splitByRows`), by the rows once the search costs more.
template <typename Match>
std::pair<std::int32_t, std::int32_t> splitBox(Match& match, std::int32_t* fwd, std::int32_t* bwd,
                                               const DiffBox& box, SearchBudget& budget) {
  if constexpr (requires { match.splitByRows(box); }) {
    if (box.y1 - box.y0 >= 2) {
      const std::int64_t rows = LcsSplitter::cost(box) / kRowWordsPerDiagonal;
      const SearchExit exit{budget.searchBeforeRows + rows / kRowsShareOfSearch, rows};
      const auto found = findSplitPoint(match, fwd, bwd, box, budget, exit);
      if (found) return *found;
      budget.exactWork -= rows;
      return match.splitByRows(box);
    }
  }
  return *findSplitPoint(match, fwd, bwd, box, budget, kNoSearchExit);
}

// Solves `whole` and appends its raw edits (runs not yet merged) to `out`, in
// position order. `match(x, y)` tells whether old[x] equals new[y]. A budget
// that stops when cut leaves `out` incomplete once `budget.cut` is set.
template <typename Match>
void runCore(Match& match, std::int32_t* fwd, std::int32_t* bwd, const DiffBox& whole, SearchBudget& budget,
             std::vector<DiffBox>& pending, std::vector<DiffEdit>& out) {
  pending.clear();
  pending.push_back(whole);
  while (!pending.empty()) {
    DiffBox box = pending.back();
    pending.pop_back();
    while (box.x0 < box.x1 && box.y0 < box.y1 && match(box.x0, box.y0)) ++box.x0, ++box.y0;
    while (box.x1 > box.x0 && box.y1 > box.y0 && match(box.x1 - 1, box.y1 - 1)) --box.x1, --box.y1;
    if (box.x0 == box.x1) {
      if (box.y0 != box.y1) out.emplace_back(DiffAdd{box.x0, box.y0, box.y1 - box.y0});
      continue;
    }
    if (box.y0 == box.y1) {
      out.emplace_back(DiffDel{box.x0, box.y0, box.x1 - box.x0});
      continue;
    }
    const auto [xs, ys] = splitBox(match, fwd, bwd, box, budget);
    if (budget.cut && budget.stopWhenCut) return;
    // Right half below the left one: the left half is solved completely first.
    pending.push_back(DiffBox{xs, box.x1, ys, box.y1});
    pending.push_back(DiffBox{box.x0, xs, box.y0, ys});
  }
}

// Throws the bounds failure unless a search of `box` (within n x m) can only
// touch cells inside arrays of `forwardSize` and `backwardSize` cells.
void checkCoreBounds(std::size_t forwardSize, std::size_t backwardSize, std::int32_t n, std::int32_t m,
                     std::int32_t off, const DiffBox& box);

}  // namespace detail

// The generic core: raw edits (runs not merged) turning old[x0..x1) into
// new[y0..y1), with `equal(old[i], new[j])` as the element equality. V1 and V2
// are the shared work arrays, diagonal d at cell d + off. Throws FatalError
// "index out of bounds" when the box or the arrays do not fit.
template <typename Equal, typename SeqA, typename SeqB>
std::vector<DiffEdit> myersDiff(Equal equal, std::vector<std::int32_t>& V1, std::vector<std::int32_t>& V2,
                                const SeqA& A, const SeqB& B, std::int32_t off, std::int32_t x0,
                                std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  const DiffBox box{x0, x1, y0, y1};
  detail::checkCoreBounds(V1.size(), V2.size(), static_cast<std::int32_t>(std::size(A)),
                          static_cast<std::int32_t>(std::size(B)), off, box);
  auto match = [&](std::int32_t i, std::int32_t j) { return equal(A[i], B[j]); };
  std::vector<DiffBox> pending;
  std::vector<DiffEdit> out;
  SearchBudget budget{SearchLimits{}};
  detail::runCore(match, V1.data() + off, V2.data() + off, box, budget, pending, out);
  return out;
}

}  // namespace kelvora::diff
