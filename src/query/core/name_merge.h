// Two lists in name order (tree_entry_order.h: name bytes, unsigned)
// merged by name, a step at a time. The walks over nested folders (two
// trees, or a tree and the disk) keep one merge in each folder's frame: a
// step may go down into a folder pair, and the merge of the folder above
// goes on where it stood once the walk comes back up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvora::query {

struct NameMerge {
  enum class Side : std::uint8_t { Left, Right, Both };
  // The entries a step takes: the position on each side it names.
  struct Step {
    Side side;
    size_t left, right;
  };

  // The next step, past what it takes: the side whose next name comes
  // first, or both when the names are equal; none once both lists are done.
  // `leftName(k)` and `rightName(k)` give the k-th name of each side.
  template <class LeftName, class RightName>
  std::optional<Step> next(size_t leftSize, size_t rightSize, const LeftName& leftName, const RightName& rightName) {
    const bool leftOpen = left < leftSize;
    const bool rightOpen = right < rightSize;
    if (!leftOpen && !rightOpen) return std::nullopt;
    const int order = !leftOpen    ? 1
                      : !rightOpen ? -1
                                   : std::string_view(leftName(left)).compare(std::string_view(rightName(right)));
    if (order < 0) return Step{Side::Left, left++, right};
    if (order > 0) return Step{Side::Right, left, right++};
    return Step{Side::Both, left++, right++};
  }

  size_t left = 0, right = 0;  // the next position on each side
};

}  // namespace kelvora::query
