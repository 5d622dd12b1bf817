// The split of a box of the line diff by longest-common-subsequence rows
// (Hirschberg's way), each row computed bit-parallel over the box's old lines:
// a point on a shortest path through the box in time rows * words. The
// middle-snake search costs about D * D / 4 steps for a box whose shortest
// script has D edits, so where D nears the box's size (two versions of a
// header collection, years apart) the rows are the cheaper way to the split.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

class LcsSplitter {
 public:
  // Prepares the splits of boxes over `oldIds` and `newIds` (ids below
  // `distinct`); the ids must outlive the splitter's use.
  void prepare(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds, std::size_t distinct);

  // The machine words a split of `box` processes.
  static std::int64_t cost(const DiffBox& box);

  // A point (x, y) with y the box's middle new line, on a shortest path
  // through `box`, which has at least two new lines (never a corner), and the
  // length of a longest common subsequence of the box.
  struct Split {
    std::int32_t x;
    std::int32_t y;
    std::int32_t common;
  };
  Split split(const DiffBox& box);

 private:
  // Positions of the old lines, grouped by id, each group increasing; in the
  // reversed numbering (n - 1 - x) as well.
  struct Side {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint64_t> masks;  // one row of words (plus one) per frequent id
  };
  // The clear bits of the rows after the new lines [from, to), forward over
  // old lines [x0, x1) (or backward when `reversed`): counts per prefix.
  void rows(const Side& side, bool reversed, std::int32_t x0, std::int32_t x1, std::int32_t from, std::int32_t to,
            std::vector<std::int32_t>& prefixZeros);

  std::span<const std::uint32_t> old_;
  std::span<const std::uint32_t> new_;
  std::vector<std::uint32_t> start_;     // group of id i: [start_[i], start_[i + 1])
  std::vector<std::uint32_t> maskRow_;   // row of id i in Side::masks, or kNoMask
  std::size_t maskWords_ = 0;            // words of one mask row
  Side forward_;
  Side backward_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::int32_t> headZeros_;
  std::vector<std::int32_t> tailZeros_;
};

}  // namespace kelvora::diff
