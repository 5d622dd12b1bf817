#include "query/history/blame_query.h"

#include <algorithm>

#include "blame/blame_step.h"
#include "blame/blame_step_diff.h"
#include "diff/line_diff.h"
#include "git/graph/commit_graph.h"
#include "git/repository/read_object.h"
#include "git/graph/visited_commits.h"
#include "query/core/binary_content.h"
#include "query/history/blame_info.h"
#include "query/core/commit_queries.h"
#include "query/paths/file_content.h"
#include "query/paths/path_lookup.h"
#include "query/core/shown_size.h"

namespace kelvora::query {
namespace {

bool anyLineOpen(const std::vector<blame::BlameRange>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [](const blame::BlameRange& r) { return r.rangeSize > 0; });
}

void append(std::vector<BlameRangeSource>& out, std::vector<BlameRangeSource>&& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The version held at `start` (a Found lookup) with content `bytes`, before
// its run is walked: `run.origin` is `start` until then.
BlameVersion versionContent(PathInCommit start, std::string bytes) {
  BlameVersion out;
  out.run.origin = std::move(start);
  out.text = std::make_shared<const std::string>(decodedContent(std::move(bytes)));
  out.lines = diff::splitLines(*out.text);
  return out;
}

void walkRun(const git::CommitReader& commits, const RequestPath& path, BlameVersion& version, WalkAhead& ahead) {
  version.run = walkVersionRun(commits, path, std::move(version.run.origin), nullptr, &ahead);
  version.tag = overviewOf(version.run.origin.read);
}

}  // namespace

BlameVersion blameVersion(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          std::string bytes, WalkAhead& ahead) {
  BlameVersion out = versionContent(std::move(start), std::move(bytes));
  walkRun(commits, path, out, ahead);
  return out;
}

Result<std::optional<BlameVersion>> findPreviousVersion(const git::CommitReader& commits, const RequestPath& path,
                                                        const BlameVersion& version, WalkAhead& ahead) {
  // The walk that found the version stopped at its first parent and kept that lookup.
  const PathInCommit& parent = *version.run.below;
  switch (parent.status) {
    case PathInCommit::Status::NoCommit:
      commits.readParent(parent.asked);  // stored nowhere: the walk cannot go on, and says why
      return fail("Can't find current commit");
    case PathInCommit::Status::NoTree:
      return fail("Can't find tree commit");
    case PathInCommit::Status::NoPath:
      return std::optional<BlameVersion>();
    case PathInCommit::Status::Found:
      break;
  }
  // The look-ahead may have read it already, when it was no larger than a view shows.
  std::optional<std::string> bytes = ahead.takeContent(parent.entry());
  if (!bytes) {
    if (auto size = oversizeOf(commits.git(), parent.entry())) return fail(tooLargeText(shownPath(path), *size));
    bytes = git::readBlob(commits.git(), parent.entry());
  }
  if (!bytes) return std::optional<BlameVersion>();
  if (hasTooManyLines(*bytes)) return fail(tooLargeText(shownPath(path), bytes->size()));
  return std::optional<BlameVersion>(versionContent(parent, std::move(*bytes)));
}

Result<std::vector<BlameRangeSource>> blameWalk(const git::CommitReader& commits, const RequestPath& path,
                                                BlameVersion start,
                                                std::vector<blame::BlameRange> ranges, WalkAhead& ahead) {
  std::vector<BlameRangeSource> found;
  diff::DiffWorkspace workspace;
  BlameVersion current = std::move(start);
  // Each version's run ends where the next begins, so a history that comes
  // back to a commit brings back a version's origin.
  git::VisitedCommits origins;
  while (anyLineOpen(ranges)) {
    origins.visit(current.run.origin.read.ref);
    const auto lineCount = static_cast<std::int32_t>(current.lines.size());
    if (current.run.origin.read.info.commitParents.empty()) {
      append(found, blame::advanceBlame(current.tag, ranges, {}, {blame::BlameSpan{0, lineCount}}).attributed);
      break;
    }
    Result<std::optional<BlameVersion>> previous = findPreviousVersion(commits, path, current, ahead);
    if (!previous) return fail(previous.error());
    if (!*previous) {
      // Against no lines every open line counts as added here.
      append(found, blame::advanceBlame(current.tag, ranges, {}, {blame::BlameSpan{0, lineCount}}).attributed);
      break;
    }
    BlameVersion& older = **previous;
    blame::BlameStep<CommitOverview> step =
        blame::advanceBlameByLineDiff(current.tag, older.lines, current.lines, ranges, workspace);
    append(found, std::move(step.attributed));
    ranges = std::move(step.ranges);
    // Its run is walked only for lines still open: a version that left
    // nothing of the one before costs no walk down that one's history.
    if (!anyLineOpen(ranges)) break;
    walkRun(commits, path, older, ahead);
    current = std::move(older);
  }
  return found;
}

namespace {

// The blame, its walks sharing `ahead`.
Result<FileBlame> blameWith(git::Git& git, std::string_view commitId, std::string_view pathText, WalkAhead& ahead) {
  const Ref commit = git::refFromHexString(commitId);
  const RequestPath path = requestPath(pathText);
  const git::CommitReader commits(git);
  PathInCommit start = locatePath(commits, commit, path, nullptr, TreeReads::InPlace);
  if (!start.found()) return fail(lookupErrorText(start, path));
  // A gitlink names a commit of another repository: nothing here to read.
  if (isSubmoduleEntry(git, start, path)) return fail(submoduleText(path));
  if (auto size = oversizeOf(git, start.entry())) return fail(tooLargeText(shownPath(path), *size));
  std::optional<std::string> bytes = git::readBlob(git, start.entry());
  if (!bytes) return fail("Can't find file content");
  if (hasTooManyLines(*bytes)) return fail(tooLargeText(shownPath(path), bytes->size()));
  // Tested before the history walk: a binary file costs no walk.
  if (isBinaryContent(*bytes)) return fail("Can't perform blame on a binary file");
  BlameVersion version = blameVersion(commits, path, std::move(start), std::move(*bytes), ahead);
  FileBlame out{version.text, version.lines, {}};
  const auto lineCount = static_cast<std::int32_t>(out.lines.size());
  Result<std::vector<BlameRangeSource>> ranges =
      blameWalk(commits, path, std::move(version), blame::initialBlameRanges(lineCount), ahead);
  if (!ranges) return fail(ranges.error());
  out.ranges = std::move(*ranges);
  return out;
}

}  // namespace

Result<FileBlame> blameRanges(git::Git& git, std::string_view commitId, std::string_view pathText) {
  // The walks of every version share the lookups made ahead, and the
  // commit-graph's checks run on beside them all.
  WalkAhead ahead;
  ahead.deferChecks = true;
  ahead.readContents = true;
  ahead.walksOn = true;
  Result<FileBlame> out = blameWith(git, commitId, pathText, ahead);
  for (const std::shared_ptr<const git::CommitGraph>& graph : ahead.unchecked) {
    if (!graph->trusted()) {
      // A file that fails its checks is no graph: the repository's cache
      // no longer gives it, and the walks go by the objects.
      WalkAhead checked;
      checked.readContents = true;
      checked.walksOn = true;
      return blameWith(git, commitId, pathText, checked);
    }
  }
  return out;
}

Result<BlameInfo> blameFile(git::Git& git, std::string_view commitId, std::string_view path) {
  Result<FileBlame> blame = blameRanges(git, commitId, path);
  if (!blame) return fail(blame.error());
  return buildBlameInfo(blame->lines, std::move(blame->ranges), path);
}

}  // namespace kelvora::query
