#include "query/history/file_history.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "git/graph/commit_graph.h"
#include "git/graph/visited_commits.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

// Runs longer than this read their commits on several threads, at most
// kMaxReadThreads (and no more than the machine runs at once), each a
// contiguous share of at least kRowsPerThread rows. With changed-path
// filters a run costs little more than reading its commits (a few
// microseconds each), so a share of a hundred-odd pays for its thread.
constexpr size_t kRowsPerThread = 128;
constexpr size_t kMaxReadThreads = 8;

size_t readThreadsFor(size_t rows) {
  const size_t machine = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::clamp<size_t>(rows / kRowsPerThread, 1, std::min(kMaxReadThreads, machine));
}

// Reads the commits of rows[from..] and hands each to `take(i, read)` on the
// thread that read it (read absent when unreadable); a `take` that returns
// false stops the reading, and the result is then false.
template <class Take>
bool readRows(const git::CommitReader& commits, const git::CommitGraph& graph, const std::vector<uint32_t>& rows,
              size_t from, const Take& take) {
  const size_t count = rows.size() - from;
  const size_t threads = readThreadsFor(count);
  const size_t share = (count + threads - 1) / threads;
  std::atomic<bool> refused = false;
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](size_t t) {
    try {
      const size_t end = std::min(rows.size(), from + (t + 1) * share);
      for (size_t i = from + t * share; i < end && !refused.load(std::memory_order_relaxed); ++i) {
        if (!take(i, commits.read(graph.commitAt(rows[i])))) refused = true;
      }
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
  work(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return !refused;
}

// The keys of a path for git's changed-path filters: of its names joined by
// "/", when each has one spelling; none otherwise (the filters are then not
// asked, a name with other spellings is not ASCII anyway).
std::vector<git::ChangedPathKey> changedPathKeysOf(const RequestPath& path) {
  std::string joined;
  for (const NameSpellings& name : path) {
    if (name.size() != 1) return {};
    if (!joined.empty()) joined += '/';
    joined += name.front();
  }
  return git::changedPathKeys(joined);
}

// The run from `start` stepped along git's commit-graph: its rows give each
// parent's root tree, so finding the run reads no commit, and where the
// graph has changed-path filters, a step that a filter rules out reads no
// tree either (a "maybe" is looked up in the trees). Then the commits
// the answer needs are read as objects (every commit of the run when
// `visited` wants records, on several threads for a long run; else the
// origin alone) together with the commit below, and each must agree with its
// row (tree, first parent). Absent, with `start` and `visited` untouched,
// when there is no usable graph, the start is not in it, the repository is
// shallow (git's graph knows the parents a shallow clone lacks), a commit
// read disagrees with its row or cannot be read, or the rows go round: the
// caller then walks by objects, which answers such cases as the Parts say.
std::optional<VersionRun> walkByGraph(const git::CommitReader& commits, const RequestPath& path,
                                      PathInCommit& start, std::vector<CommitPath>* visited) {
  git::Git& git = commits.git();
  if (!git.shallowCache().get(git.repositoryPath())->empty()) return std::nullopt;
  const std::shared_ptr<const git::CommitGraph> graph = git.commitGraphCache().get(git.repositoryPath());
  const std::optional<uint32_t> first = graph->position(start.read.ref);
  if (!first || graph->treeAt(*first) != start.read.info.commitTree) return std::nullopt;
  std::vector<uint32_t> rows{*first};
  // The refs down the path of the commit at rows.back(); after a step the
  // filter ruled out, of a younger commit of the run: they still lead to the
  // run's entry, which is all a lookup compares them for.
  std::vector<Ref> trail = start.trail;
  const std::vector<git::ChangedPathKey> keys =
      graph->hasChangedPaths() ? changedPathKeysOf(path) : std::vector<git::ChangedPathKey>{};
  std::optional<PathInCommit> below;
  for (std::optional<uint32_t> parent = graph->firstParentAt(*first); parent;
       parent = graph->firstParentAt(rows.back())) {
    if (!keys.empty() && !graph->mayChangePath(rows.back(), keys)) {
      rows.push_back(*parent);
      if (rows.size() > graph->size()) return std::nullopt;  // the rows go round
      continue;
    }
    PathInCommit lookup;
    lookup.asked = graph->commitAt(*parent);
    lookup.trail.push_back(graph->treeAt(*parent));
    lookup.status = locateBelowRoot(git, path, lookup.trail, &trail);
    if (!lookup.found() || lookup.entry() != trail.back()) {
      below = std::move(lookup);
      break;
    }
    rows.push_back(*parent);
    trail = std::move(lookup.trail);
    if (rows.size() > graph->size()) return std::nullopt;  // the rows go round
  }

  const size_t last = rows.size() - 1;
  // A read must agree with its row: its tree, and its first parent with the
  // next row (or the commit below the run).
  auto agrees = [&](size_t i, const git::ReadCommit& read) {
    if (read.info.commitTree != graph->treeAt(rows[i])) return false;
    const std::vector<Ref>& parents = read.info.commitParents;
    const std::optional<Ref> next = i < last ? std::optional(graph->commitAt(rows[i + 1]))
                                    : below  ? std::optional(below->asked)
                                             : std::nullopt;
    return parents.empty() == !next && (!next || parents.front() == *next);
  };
  if (!agrees(0, start.read)) return std::nullopt;
  std::optional<git::ReadCommit> origin = last == 0 ? std::optional(start.read) : std::nullopt;
  std::vector<CommitPath> records;
  if (visited != nullptr) {
    // Each row's record is built on the thread that read it, from the read itself.
    records.resize(rows.size());
    records[0] = commitPathOf(start.read.ref, start.read.info);
    auto take = [&](size_t i, std::optional<git::ReadCommit> read) {
      if (!read || !agrees(i, *read)) return false;
      if (i == last) {
        records[i] = commitPathOf(read->ref, read->info);
        origin = std::move(read);
      } else {
        records[i] = commitPathOf(std::move(*read));
      }
      return true;
    };
    const bool agreed = last == 0 || readRows(commits, *graph, rows, 1, take);
    if (!agreed) return std::nullopt;
  } else if (last > 0) {
    origin = commits.read(graph->commitAt(rows[last]));
    if (!origin || !agrees(last, *origin)) return std::nullopt;
  }
  if (below) {
    std::optional<git::ReadCommit> read = commits.read(below->asked);
    if (!read) {
      below->status = PathInCommit::Status::NoCommit;
    } else {
      if (read->info.commitTree != below->trail.front()) return std::nullopt;
      below->read = std::move(*read);
    }
  }
  if (visited != nullptr) {
    visited->insert(visited->end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  }
  PathInCommit found;
  found.status = PathInCommit::Status::Found;
  found.asked = last == 0 ? start.asked : origin->ref;
  found.read = std::move(*origin);
  found.trail = std::move(trail);
  return VersionRun{std::move(found), std::move(below)};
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

CommitPath commitPathOf(git::ReadCommit&& read) {
  git::CommitInfo& info = read.info;
  return CommitPath{read.ref,
                    std::move(info.commitParents),
                    text::toValidUtf8(std::move(info.commitMessage)),
                    info.commitAuthor.authorTimestamp,
                    info.commitAuthor.authorTimezone,
                    text::toValidUtf8(std::move(info.commitAuthor.authorName))};
}

VersionRun walkVersionRun(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          std::vector<CommitPath>* visited) {
  if (std::optional<VersionRun> run = walkByGraph(commits, path, start, visited)) return std::move(*run);
  VersionRun run{std::move(start), std::nullopt};
  git::VisitedCommits passed;
  for (;;) {
    passed.visit(run.origin.read.ref);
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
  PathInCommit start = locatePath(commits, commit, path, nullptr, TreeReads::InPlace);
  if (!start.found() || start.entry() != blob) return out;
  VersionRun run = walkVersionRun(commits, path, std::move(start), &out.historyPath);
  out.originRef = run.origin.read.ref;
  out.originCommit = std::move(run.origin.read.info);
  return out;
}

}  // namespace kelvora::query
