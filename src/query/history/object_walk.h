// The stretch of a walk down first parents that reads commits for their
// tree and first parent alone, where no commit-graph serves. Each step has
// two parts: reading the parent commit, which names the next one, so the
// steps can only be taken one after another; and looking the path up in the
// parent's tree, which needs nothing but that tree. So one thread steps down
// the commits while a few others look the path up in the trees of the
// commits it has passed, and the answer is taken from their findings in the
// walk's order: the same run, lookups and failures as a walk that does both
// on one thread.
//
// The first batch of kFirstLinkBatch steps is taken on the calling thread,
// each step looked up before the next is taken, as most runs end there
// before other threads would pay for themselves. After it, the stepping
// thread goes past the end of the run only until a lookup has found that
// end, and never by more than a batch; threads reading commits ahead of it
// in pack order (git::CommitReadAhead) read at most a batch's worth each
// batch. The batches double up to kLastLinkBatch steps, so a run of a
// million commits pauses a few dozen times.
#pragma once

#include <cstddef>

#include "git/graph/visited_commits.h"
#include "git/repository/commit_reader.h"
#include "query/history/file_history.h"
#include "query/history/run_ends.h"
#include "query/paths/request_path.h"

namespace kelvora::query {

inline constexpr size_t kFirstLinkBatch = 256;
inline constexpr size_t kLastLinkBatch = size_t{1} << 15;

// Steps `run` on from its origin, a Found lookup whose commit has a first
// parent and has already passed `passed` and gone to `ids`. On return the
// origin is the run's oldest commit and `below` the lookup in its first
// parent (absent for a root), both commits read for their links alone
// (CommitReader::readFirstParentLinks) and every commit of the run after the
// first passed and added in walk order. True when the origin moved. Throws
// what the walk on one thread would throw first: FatalError "commit is its
// own ancestor: <hex>" on a loop, a failed read or lookup.
bool stepByLinks(const git::CommitReader& commits, const RequestPath& path, VersionRun& run, git::LineRounds& passed,
                 RunEnds<Ref>& ids);

}  // namespace kelvora::query
