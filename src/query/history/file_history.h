// Following one version of a file back along first parents: the run of
// commits in which the path keeps the same entry, and the commit that brought
// that entry in (the oldest of the run). A step compares the parent's root
// tree ref, then the folder refs along the path, with the child's, and reads
// a tree only where they differ; so a step that left the path's folders alone
// reads the parent's commit and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/object/objects.h"
#include "git/repository/repository.h"
#include "query/history/path_look_ahead.h"
#include "query/paths/path_lookup.h"
#include "query/core/records.h"
#include "query/paths/request_path.h"
#include "query/core/result.h"

namespace kelvora::query {

// The run that starts at a commit holding the path.
struct VersionRun {
  // The oldest commit of the run, read whole. Its trail leads to the run's
  // entry from the root tree of a commit of the run, not always its own: a
  // walk that stepped over commits by git's changed-path filters has read
  // no tree of them.
  PathInCommit origin;
  // The lookup in origin's first parent, its commit read whole; absent for a root.
  std::optional<PathInCommit> below;
};

// The commits of a run that an answer shows: the `newest` youngest, the
// start first, and the `oldest` oldest, the origin last. Only those are
// read for their records; the commits between them are counted, and a walk
// reads nothing of them but their trees and parents.
struct RunSample {
  size_t newest = SIZE_MAX;
  size_t oldest = 0;
  std::vector<CommitPath> entries;  // the youngest first, the origin last; each commit once
  size_t leftOut = 0;               // the commits of the run between the two ends
};

// The run from `start` (a Found lookup, its commit read whole). When
// `sample` is given, it gets the run's ends as its sizes ask.
// FatalError "commit is its own ancestor: <hex>" when the walk comes back to a commit.
// The walk goes along git's commit-graph where one serves, along the
// commits otherwise, the same way (ChainWalk, file_history.cpp). `ahead`,
// when given, carries the lookups made ahead from one walk of the path to
// the next (blame walks version after version, WalkAhead::walksOn).
VersionRun walkVersionRun(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          RunSample* sample = nullptr, WalkAhead* ahead = nullptr);

// One entry of a file's history, texts decoded.
CommitPath commitPathOf(const Ref& commit, const git::CommitInfo& info);
// The same, taking the read's texts instead of copying them.
CommitPath commitPathOf(git::ReadCommit&& read);

struct FileHistoryResult {
  std::optional<git::CommitInfo> originCommit;  // absent when the start check failed
  std::optional<Ref> originRef;
  std::vector<CommitPath> historyPath;          // start commit first; empty when the start check failed
};

// The run from `commit`, where the path must hold `blob`; otherwise the empty
// result. Never an error text.
Result<FileHistoryResult> fileHistory(git::Git& git, const RequestPath& path, const Ref& blob, const Ref& commit);

}  // namespace kelvora::query
