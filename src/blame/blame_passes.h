// The two halves of one blame step, each one merge of two ordered lists.
//
// The addition pass takes ranges in the numbering of the version under
// examination and the spans that version added: lines inside an added span
// are attributed, the others are handed on in common line numbers (the lines
// the version shares with its previous version). The deletion pass then puts
// back the lines that the previous version had and this version deleted,
// giving the ranges in the previous version's numbering.
//
// Both expect ascending, non-overlapping ranges and spans (as the line diff
// gives them) and do not check it; both take time linear in the number of
// ranges plus spans and keep the output ascending.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "blame/blame_range.h"

namespace kelvora::blame {

// An attributed run before the tag is attached (see `blameAdditions`).
struct AttributedRun {
  std::int32_t lineIndex = 0;      // first line in the blamed file
  std::int32_t size = 0;           // number of lines
  std::int32_t originalIndex = 0;  // first line in the version under examination

  friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

struct UntaggedAdditions {
  std::vector<BlameRange> handedOn;       // common line numbers, ascending
  std::vector<AttributedRun> attributed;  // ascending by lineIndex
};

// The addition pass without tags: `added` spans against `ranges`. Never fails.
UntaggedAdditions blameAdditionsUntagged(const std::vector<BlameSpan>& added,
                                         const std::vector<BlameRange>& ranges);

template <class Tag>
struct BlameAdditions {
  std::vector<BlameRange> handedOn;
  std::vector<BlameRangeSource<Tag>> attributed;
};

// The addition pass: ranges handed on in common line numbers, and the lines of
// `ranges` inside `added` attributed to `tag`. Never fails.
template <class Tag>
BlameAdditions<Tag> blameAdditions(const Tag& tag, const std::vector<BlameSpan>& added,
                                   const std::vector<BlameRange>& ranges) {
  UntaggedAdditions untagged = blameAdditionsUntagged(added, ranges);
  BlameAdditions<Tag> result;
  result.handedOn = std::move(untagged.handedOn);
  result.attributed.reserve(untagged.attributed.size());
  for (const AttributedRun& run : untagged.attributed) {
    result.attributed.push_back(BlameRangeSource<Tag>{run.lineIndex, run.size, run.originalIndex, tag});
  }
  return result;
}

// The deletion pass: `ranges` in common line numbers carried into the previous
// version's numbering through the `deleted` spans (previous version's
// numbering), split where a span falls inside a range. Never fails.
std::vector<BlameRange> blameDeletions(const std::vector<BlameSpan>& deleted,
                                       const std::vector<BlameRange>& ranges);

}  // namespace kelvora::blame
