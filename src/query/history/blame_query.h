// Blame: every line of a file at a commit attributed to the commit that
// introduced it. One loop walks down the first-parent line holding the
// current version of the file. Each version is the content of an unbroken
// run of commits that keep the same blob at the path; its commit is the
// oldest of the run, found by the same walk that then looks at the run's
// first parent for the version before. Each version is read, decoded and
// split once, and the walk ends as soon as no line is left unattributed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repository/repository.h"
#include "query/history/file_history.h"
#include "query/core/records.h"
#include "query/paths/request_path.h"
#include "query/core/result.h"

namespace kelvora::query {

// One version of the blamed file.
struct BlameVersion {
  VersionRun run;     // the commits that hold it, and the lookup below them
  CommitOverview tag; // the commit that introduced it
  std::shared_ptr<const std::string> text;  // decoded content; `lines` point into it
  std::vector<std::string_view> lines;
};

// The version held by the run from `start` (a Found lookup) with content `bytes`.
BlameVersion blameVersion(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          std::string bytes, WalkAhead& ahead);

// The content of the version before `version`, whose commit must have a
// parent, its run not walked yet (`run.origin` is the lookup in that
// parent, `tag` empty): absent (the empty previous version) when the first
// parent holds no blob at the path; "Can't find current commit" or "Can't
// find tree commit" when the first parent or its tree cannot be read.
Result<std::optional<BlameVersion>> findPreviousVersion(const git::CommitReader& commits, const RequestPath& path,
                                                        const BlameVersion& version, WalkAhead& ahead);

// The attributed ranges of `ranges` (open lines of `start`), newest version
// first; FatalError "commit is its own ancestor: <hex>" when the history
// comes back to a commit.
Result<std::vector<BlameRangeSource>> blameWalk(const git::CommitReader& commits, const RequestPath& path,
                                                BlameVersion start,
                                                std::vector<blame::BlameRange> ranges, WalkAhead& ahead);

// The blamed file's lines and the walk's attributed ranges, as they come
// (not sorted or joined: each range's lines follow on in its own version).
struct FileBlame {
  std::shared_ptr<const std::string> text;  // decoded content; `lines` point into it
  std::vector<std::string_view> lines;
  std::vector<BlameRangeSource> ranges;
};

// The blame of `path` at the commit `commitId` (40 hex digits; FatalError
// otherwise): the errors of findFileInCommit, "Can't find file content",
// "Can't perform blame on a binary file" or the walk's.
Result<FileBlame> blameRanges(git::Git& git, std::string_view commitId, std::string_view path);

// The reply of blameRanges.
Result<BlameInfo> blameFile(git::Git& git, std::string_view commitId, std::string_view path);

}  // namespace kelvora::query
