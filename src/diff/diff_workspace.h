// The scratch memory of a diff: the forward and backward furthest-reach arrays,
// the work list of the divide-and-conquer, and the tables that intern lines.
// A diff only writes what it reads, so one workspace serves any number of
// diffs in a row (the character refinements of one request, for instance)
// without clearing; it is never shared between threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvora::diff {

// A sub-problem of the core: old elements [x0, x1) against new elements [y0, y1).
struct DiffBox {
  std::int32_t x0;
  std::int32_t x1;
  std::int32_t y0;
  std::int32_t y1;
};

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

  // Interning tables (line ids per side, hash slots, one representative per id).
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  std::vector<std::uint64_t> slots;
  std::vector<std::string_view> distinct;
  std::vector<std::uint8_t> distinctSides;  // bit 1: on the old side, bit 2: on the new side
  // Lines before index i (one more entry than lines) whose text is on both sides.
  std::vector<std::int32_t> oldShared;
  std::vector<std::int32_t> newShared;
};

}  // namespace kelvora::diff
