/*
 * Splits an edit script into the two span lists of a blame step, each in its own side's line
 * numbers.
 */
#include "blame/blame_step_diff.h"

#include <variant>

namespace kelvora::blame {

std::vector<BlameSpan> additionSpans(const std::vector<diff::DiffEdit>& edits) {
  std::vector<BlameSpan> spans;
  for (const diff::DiffEdit& edit : edits) {
    if (const auto* add = std::get_if<diff::DiffAdd>(&edit)) spans.push_back({add->destIndex, add->count});
  }
  return spans;
}

std::vector<BlameSpan> deletionSpans(const std::vector<diff::DiffEdit>& edits) {
  std::vector<BlameSpan> spans;
  for (const diff::DiffEdit& edit : edits) {
    // With no deletions the list stays empty, and blameDeletions then returns its ranges
    // unchanged.
    if (const auto* del = std::get_if<diff::DiffDel>(&edit)) spans.push_back({del->sourceIndex, del->count});
  }
  return spans;
}

}  // namespace kelvora::blame
