/*
 * Compacts the edit list with a read index and a write index over the same vector, growing the
 * last written edit for as long as the next one starts where it ends.
 */
#include "diff/merge_runs.h"

namespace kelvora::diff {

namespace {

// Grows `run` by `next` when `next` continues it; false when it does not.
bool extendRun(DiffEdit& run, const DiffEdit& next) {
  if (auto* del = std::get_if<DiffDel>(&run)) {
    const auto* nextDel = std::get_if<DiffDel>(&next);
    if (nextDel == nullptr || del->sourceIndex + del->count != nextDel->sourceIndex) return false;
    del->count += nextDel->count;
    return true;
  }
  auto& add = std::get<DiffAdd>(run);
  const auto* nextAdd = std::get_if<DiffAdd>(&next);
  if (nextAdd == nullptr || add.destIndex + add.count != nextAdd->destIndex) return false;
  add.count += nextAdd->count;
  return true;
}

}  // namespace

void mergeRunsInPlace(std::vector<DiffEdit>& edits) {
  if (edits.empty()) return;
  std::size_t last = 0;
  for (std::size_t i = 1; i < edits.size(); ++i) {
    // Before the write `last` is below `i`, so no unread edit is overwritten. Deletions {0, 0, 2}
    // and {2, 0, 1} end as one {0, 0, 3}.
    if (!extendRun(edits[last], edits[i])) edits[++last] = edits[i];
  }
  edits.resize(last + 1);
}

std::vector<DiffEdit> mergeRuns(std::vector<DiffEdit> edits) {
  mergeRunsInPlace(edits);
  return edits;
}

}  // namespace kelvora::diff
