// The diff step of the blame walk: the previous version's lines against the
// current version's, the edits turned into added and deleted spans, and the
// blame step over the open ranges. Lines added by the current version are
// attributed to its tag; the rest move into the previous version's numbering.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "blame/blame_range.h"
#include "blame/blame_step.h"
#include "diff/diff_core.h"
#include "diff/diff_types.h"
#include "diff/diff_workspace.h"

namespace kelvora::blame {

// (destination index, count) of every addition, in edit order.
std::vector<BlameSpan> additionSpans(const std::vector<diff::DiffEdit>& edits);
// (source index, count) of every deletion, in edit order.
std::vector<BlameSpan> deletionSpans(const std::vector<diff::DiffEdit>& edits);

// The step with `previous` as the old side and `current` as the new side, lines
// compared by `equal(previous[i], current[j])`; `ranges` are in the current
// version's numbering. Never fails.
template <class Tag, class Equal, class PreviousLines, class CurrentLines>
BlameStep<Tag> advanceBlameByDiff(Equal equal, const Tag& tag, const PreviousLines& previous,
                                  const CurrentLines& current, const std::vector<BlameRange>& ranges,
                                  diff::DiffWorkspace& workspace) {
  const std::vector<diff::DiffEdit> edits = diff::diffVectors(equal, previous, current, workspace);
  return advanceBlame(tag, ranges, deletionSpans(edits), additionSpans(edits));
}

// The same step for lines compared by their bytes, through the line diff
// (lines interned once, lines that cannot match left out of the search): a
// shortest script like the generic form's, though not always the same one.
template <class Tag>
BlameStep<Tag> advanceBlameByLineDiff(const Tag& tag, std::span<const std::string_view> previous,
                                      std::span<const std::string_view> current,
                                      const std::vector<BlameRange>& ranges, diff::DiffWorkspace& workspace) {
  const std::vector<diff::DiffEdit> edits = diff::diffLineVectors(previous, current, workspace);
  return advanceBlame(tag, ranges, deletionSpans(edits), additionSpans(edits));
}

}  // namespace kelvora::blame
