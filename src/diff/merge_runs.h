// Joins the pieces into which the divide-and-conquer cuts one run of
// deletions or additions, so each run comes out as a single edit.
#pragma once

#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

// `edits` with every DiffDel followed by a DiffDel that continues it in the old
// text (source index + count), and every DiffAdd followed by a DiffAdd that
// continues it in the new text (destination index + count), joined into one
// edit that keeps the first one's indices. Order is kept. Never fails.
std::vector<DiffEdit> mergeRuns(std::vector<DiffEdit> edits);

// The same join, done in place in one pass.
void mergeRunsInPlace(std::vector<DiffEdit>& edits);

}  // namespace kelvora::diff
