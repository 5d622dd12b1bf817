#include "query/file_history.h"

#include <utility>

#include "git/commit_graph.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

// The run from `start` stepped along git's commit-graph: rows give each
// parent's root tree, so the commits inside the run are never read; the
// origin and the commit below it are read as objects, and must agree with
// their rows. Absent (and `start` untouched) when there is no usable graph,
// the start is not in it, the repository is shallow (git's graph knows the
// parents a shallow clone lacks), or a row disagrees with its commit.
std::optional<VersionRun> walkByGraph(const git::CommitReader& commits, const RequestPath& path,
                                      PathInCommit& start) {
  git::Git& git = commits.git();
  if (!git.shallowCache().get(git.repositoryPath())->empty()) return std::nullopt;
  const std::shared_ptr<const git::CommitGraph> graph = git.commitGraphCache().get(git.repositoryPath());
  const std::optional<uint32_t> first = graph->position(start.read.ref);
  if (!first || graph->treeAt(*first) != start.read.info.commitTree) return std::nullopt;
  uint32_t at = *first;
  std::vector<Ref> trail = start.trail;  // of the commit at row `at`
  std::optional<PathInCommit> below;
  for (std::optional<uint32_t> parent = graph->firstParentAt(at); parent; parent = graph->firstParentAt(at)) {
    PathInCommit lookup;
    lookup.asked = graph->commitAt(*parent);
    lookup.trail.push_back(graph->treeAt(*parent));
    lookup.status = locateBelowRoot(git, path, lookup.trail, &trail);
    if (!lookup.found() || lookup.entry() != trail.back()) {
      below = std::move(lookup);
      break;
    }
    at = *parent;
    trail = std::move(lookup.trail);
  }
  PathInCommit origin;
  if (at == *first) {
    origin = start;
  } else {
    std::optional<git::ReadCommit> read = commits.read(graph->commitAt(at));
    if (!read || read->info.commitTree != trail.front()) return std::nullopt;
    origin.status = PathInCommit::Status::Found;
    origin.asked = read->ref;
    origin.read = std::move(*read);
    origin.trail = std::move(trail);
  }
  const std::vector<Ref>& parents = origin.read.info.commitParents;
  if (parents.empty() != !below || (below && parents.front() != below->asked)) return std::nullopt;
  if (below) {
    std::optional<git::ReadCommit> read = commits.read(below->asked);
    if (!read) {
      below->status = PathInCommit::Status::NoCommit;
    } else {
      if (read->info.commitTree != below->trail.front()) return std::nullopt;
      below->read = std::move(*read);
    }
  }
  return VersionRun{std::move(origin), std::move(below)};
}

}  // namespace

CommitPath commitPathOf(const Ref& commit, const git::CommitInfo& info) {
  return CommitPath{commit,
                    info.commitParents,
                    text::toValidUtf8(info.commitMessage),
                    info.commitAuthor.authorTimestamp,
                    info.commitAuthor.authorTimezone,
                    text::toValidUtf8(info.commitAuthor.authorName)};
}

VersionRun walkVersionRun(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          std::vector<CommitPath>* visited) {
  // Without records to build, the commits inside the run need not be read.
  if (visited == nullptr) {
    if (std::optional<VersionRun> run = walkByGraph(commits, path, start)) return std::move(*run);
  }
  VersionRun run{std::move(start), std::nullopt};
  for (;;) {
    if (visited != nullptr) visited->push_back(commitPathOf(run.origin.read.ref, run.origin.read.info));
    if (run.origin.read.info.commitParents.empty()) return run;
    PathInCommit parent = locatePath(commits, run.origin.read.info.commitParents.front(), path, &run.origin);
    if (!parent.found() || parent.entry() != run.origin.entry()) {
      run.below = std::move(parent);
      return run;
    }
    run.origin = std::move(parent);
  }
}

Result<FileHistoryResult> fileHistory(git::Git& git, const RequestPath& path, const Ref& blob, const Ref& commit) {
  FileHistoryResult out;
  const git::CommitReader commits(git);
  PathInCommit start = locatePath(commits, commit, path);
  if (!start.found() || start.entry() != blob) return out;
  VersionRun run = walkVersionRun(commits, path, std::move(start), &out.historyPath);
  out.originRef = run.origin.read.ref;
  out.originCommit = std::move(run.origin.read.info);
  return out;
}

}  // namespace kelvora::query
