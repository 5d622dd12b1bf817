// One step of the blame walk: from the version under examination to its
// previous version. Lines of the open ranges that this version added are
// attributed to its tag; the rest are carried into the previous version's
// line numbers for the next step. A version without a previous version goes
// through the same step with all its lines as one added span.
#pragma once

#include <utility>
#include <vector>

#include "blame/blame_passes.h"
#include "blame/blame_range.h"

namespace kelvora::blame {

template <class Tag>
struct BlameStep {
  std::vector<BlameRange> ranges;                 // previous version's numbering, ascending
  std::vector<BlameRangeSource<Tag>> attributed;  // ascending by sourceLineIndex
};

// The step over `ranges` (numbering of the version under examination), with
// `deleted` spans in the previous version's numbering and `added` spans in
// this version's. The additions are applied first. Never fails.
template <class Tag>
BlameStep<Tag> advanceBlame(const Tag& tag, const std::vector<BlameRange>& ranges,
                            const std::vector<BlameSpan>& deleted, const std::vector<BlameSpan>& added) {
  BlameAdditions<Tag> additions = blameAdditions(tag, added, ranges);
  return BlameStep<Tag>{blameDeletions(deleted, additions.handedOn), std::move(additions.attributed)};
}

}  // namespace kelvora::blame
