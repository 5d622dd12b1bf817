#include "query/history/file_history.h"

#include <utility>

#include "git/graph/commit_graph.h"
#include "git/graph/visited_commits.h"
#include "query/core/parallel_for.h"
#include "query/history/object_walk.h"
#include "query/history/path_look_ahead.h"
#include "query/history/run_ends.h"
#include "text/fatal_error.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

// Many commits read whole (a whole run, for fileHistory) are read on
// several threads, each at least kRecordsPerThread of them: a read costs a
// few microseconds, so a share of a hundred-odd pays for its thread. The
// few ends a page shows are read on the calling thread.
constexpr size_t kRecordsPerThread = 128;
constexpr size_t kMaxRecordThreads = 8;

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

// The commits `refs` read whole, each passing `check(i, read)`; absent when
// one is unreadable or fails its check.
template <class Check>
std::optional<std::vector<git::ReadCommit>> readWhole(const git::CommitReader& commits, const std::vector<Ref>& refs,
                                                      const Check& check) {
  std::vector<git::ReadCommit> reads(refs.size());
  const bool all = parallelFor(refs.size(), kRecordsPerThread, kMaxRecordThreads, [&](size_t, size_t i) {
    std::optional<git::ReadCommit> read = commits.read(refs[i]);
    if (!read || !check(i, *read)) return false;
    reads[i] = std::move(*read);
    return true;
  });
  if (!all) return std::nullopt;
  return reads;
}

// A commit read for its links a moment ago, read again whole for what an
// answer shows of it.
git::ReadCommit readWholeAgain(const git::CommitReader& commits, const Ref& ref) {
  std::optional<git::ReadCommit> read = commits.read(ref);
  if (!read) throw FatalError("can't read commit " + git::refToHexString(ref));
  return std::move(*read);
}

// The records of `reads`, in their order; the last is copied, not taken,
// when `keepLast` (it goes on as the origin's read).
void appendRecords(std::vector<CommitPath>& out, std::vector<git::ReadCommit>& reads, size_t count, bool keepLast) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(keepLast && i + 1 == reads.size() ? commitPathOf(reads[i].ref, reads[i].info)
                                                    : commitPathOf(std::move(reads[i])));
  }
}

// What stepping down the rows of git's commit-graph found: the rows of the
// run (the ends a sample asks for), the origin's row, a trail to the run's
// entry and the lookup below the run, its commit not read yet.
struct GraphSteps {
  RunEnds<uint32_t> rows;
  uint32_t origin = 0;
  // The refs down the path of the origin; after steps a filter ruled out,
  // of a younger commit of the run: they still lead to the run's entry,
  // which is all a lookup compares them for.
  std::vector<Ref> trail;
  std::optional<PathInCommit> below;
  uint32_t belowRow = 0;  // when below is set
};

// The first phase of a walk on the graph: the rows give each parent's root
// tree, so stepping reads no commit, and where the graph has changed-path
// filters, a step that a filter rules out reads no tree either (a "maybe"
// is looked up in the trees). Absent when the rows go round.
std::optional<GraphSteps> stepRows(const git::CommitGraph& graph, PathLookAhead<GraphChain>& ahead, uint32_t first,
                                   const std::vector<Ref>& startTrail, RunEnds<uint32_t> rows) {
  GraphSteps steps{std::move(rows), first, startTrail, std::nullopt};
  steps.rows.add(first);
  for (;;) {
    PathLookAhead<GraphChain>::Step step = ahead.step(steps.origin, steps.trail);
    if (!step.parent) break;
    if (step.lookup) {
      PathInCommit lookup;
      lookup.asked = graph.commitAt(*step.parent);
      lookup.status = step.lookup->status;
      lookup.trail = std::move(step.lookup->trail);
      if (!lookup.found() || lookup.entry() != steps.trail.back()) {
        steps.below = std::move(lookup);
        steps.belowRow = *step.parent;
        break;
      }
      steps.trail = std::move(lookup.trail);
    }
    steps.origin = *step.parent;
    steps.rows.add(*step.parent);
    if (steps.rows.count() > graph.size()) return std::nullopt;  // the rows go round
  }
  return steps;
}

// A commit read must agree with its row: its tree, and its first parent
// with the row's.
bool agreesWithRow(const git::CommitGraph& graph, uint32_t row, const git::ReadCommit& read) {
  if (read.info.commitTree != graph.treeAt(row)) return false;
  const std::vector<Ref>& parents = read.info.commitParents;
  const std::optional<uint32_t> parent = graph.firstParentAt(row);
  return parents.empty() == !parent && (!parent || parents.front() == graph.commitAt(*parent));
}

// The second phase: the commits of the rows an answer shows, read whole.
struct ShownReads {
  std::vector<uint32_t> rows;          // the sample's ends, in walk order, the start's first
  std::vector<git::ReadCommit> reads;  // of rows[1..], then of the origin when it is not among them (and not the start)
  bool originShown = false;
};

// Absent when a read fails or disagrees with its row.
std::optional<ShownReads> readShownRows(const git::CommitReader& commits, const git::CommitGraph& graph,
                                        PathLookAhead<GraphChain>& ahead, const GraphSteps& steps, uint32_t first) {
  ShownReads out;
  out.rows = steps.rows.head();
  for (uint32_t row : steps.rows.tail()) out.rows.push_back(row);
  // The start's lookup read its commit.
  std::vector<uint32_t> toRead(out.rows.begin() + (out.rows.empty() ? 0 : 1), out.rows.end());
  out.originShown = !out.rows.empty() && out.rows.back() == steps.origin;
  if (!out.originShown && steps.origin != first) toRead.push_back(steps.origin);
  // Those the look-ahead read already are taken from it, the others read now.
  std::vector<std::optional<git::ReadCommit>> taken;
  std::vector<uint32_t> rest;
  std::vector<Ref> refs;
  for (uint32_t row : toRead) {
    taken.push_back(ahead.takeRead(row));
    if (!taken.back()) {
      rest.push_back(row);
      refs.push_back(graph.commitAt(row));
    }
  }
  std::optional<std::vector<git::ReadCommit>> reads = readWhole(
      commits, refs, [&](size_t i, const git::ReadCommit& read) { return agreesWithRow(graph, rest[i], read); });
  if (!reads) return std::nullopt;
  for (size_t i = 0, next = 0; i < toRead.size(); ++i) {
    if (taken[i] && !agreesWithRow(graph, toRead[i], *taken[i])) return std::nullopt;
    out.reads.push_back(taken[i] ? std::move(*taken[i]) : std::move((*reads)[next++]));
  }
  return out;
}

// The third phase: the commit below the run read whole (NoCommit when it
// cannot be). False when it disagrees with its row's tree.
bool readBelow(const git::CommitReader& commits, PathLookAhead<GraphChain>& ahead, uint32_t row, PathInCommit& below) {
  std::optional<git::ReadCommit> read = ahead.takeRead(row);
  if (!read) read = commits.read(below.asked);
  if (!read) {
    below.status = PathInCommit::Status::NoCommit;
    return true;
  }
  if (read->info.commitTree != below.trail.front()) return false;
  below.read = std::move(*read);
  return true;
}

// The run from `start` stepped along git's commit-graph (stepRows), then
// the commits the answer shows read as objects: the sample's ends and the
// origin, and the commit below. Each must agree with its row. Absent, with
// `sample` untouched, when there is no usable graph, the start is not in
// it, the repository is shallow (git's graph knows the parents a shallow
// clone lacks), a commit read disagrees with its row or cannot be read, or
// the rows go round, or the graph's file fails its checks: the caller then
// walks by objects, which answers such cases as it should. A commit the
// answer does not show is not read: there the graph is taken at its word,
// as git takes it.
std::optional<VersionRun> walkByGraph(const git::CommitReader& commits, const RequestPath& path,
                                      const PathInCommit& start, RunSample* sample, WalkAhead& ahead) {
  git::Git& git = commits.git();
  // The walks of one request after the first keep to the graph it found
  // (made only where the repository is not shallow): looking for the files
  // again costs two system calls a version of a blame.
  std::shared_ptr<const git::CommitGraph> graph = ahead.rows ? ahead.rows->chain().graph() : nullptr;
  if (!graph && !ahead.noGraph) {
    if (git.shallowCache().get(git.repositoryPath())->empty()) graph = git.commitGraphCache().get(git.repositoryPath());
    ahead.noGraph = !graph || graph->size() == 0;
  }
  if (ahead.noGraph) return std::nullopt;
  // A blame's next walk starts at the commit the last one stopped below,
  // whose row that walk knew.
  const bool hinted = ahead.belowRow && ahead.belowRow->first == start.read.ref &&
                      ahead.belowRow->second < graph->size() &&
                      graph->commitAt(ahead.belowRow->second) == start.read.ref;
  const std::optional<uint32_t> first = hinted ? ahead.belowRow->second : graph->position(start.read.ref);
  if (!first || !agreesWithRow(*graph, *first, start.read)) return std::nullopt;
  if (!ahead.rows) {
    ahead.rows = std::make_unique<PathLookAhead<GraphChain>>(
        commits,
        GraphChain(graph, graph->hasChangedPaths() ? changedPathKeysOf(path) : std::vector<git::ChangedPathKey>{}),
        path, ahead.threads);
    if (ahead.readContents) ahead.rows->readContents();
  }
  std::optional<GraphSteps> steps =
      stepRows(*graph, *ahead.rows, *first, start.trail,
               sample != nullptr ? RunEnds<uint32_t>(sample->newest, sample->oldest) : RunEnds<uint32_t>(0, 0));
  if (!steps) return std::nullopt;
  std::optional<ShownReads> shown = readShownRows(commits, *graph, *ahead.rows, *steps, *first);
  if (!shown) return std::nullopt;
  if (steps->below && !readBelow(commits, *ahead.rows, steps->belowRow, *steps->below)) return std::nullopt;
  // The rows were stepped along while the file was still being checked.
  if (ahead.deferChecks) {
    if (ahead.unchecked.empty() || ahead.unchecked.back() != graph) ahead.unchecked.push_back(graph);
  } else if (!graph->trusted()) {
    return std::nullopt;
  }
  if (steps->below) ahead.belowRow = std::pair{steps->below->asked, steps->belowRow};

  if (sample != nullptr) {
    sample->entries.clear();
    if (!shown->rows.empty()) sample->entries.push_back(commitPathOf(start.read.ref, start.read.info));
    appendRecords(sample->entries, shown->reads, shown->rows.empty() ? 0 : shown->rows.size() - 1,
                  shown->originShown);
    sample->leftOut = steps->rows.leftOut();
  }
  PathInCommit found;
  found.status = PathInCommit::Status::Found;
  if (steps->origin == *first) {
    found.asked = start.asked;
    found.read = start.read;
  } else {
    found.read = std::move(shown->reads.back());
    found.asked = found.read.ref;
  }
  found.trail = std::move(steps->trail);
  return VersionRun{std::move(found), std::move(steps->below)};
}

// The path in `commit`, a first parent met by a walk, looked up from `near`,
// the lookup in its child; the commit read whole.
PathInCommit locateParent(const git::CommitReader& commits, const Ref& commit, const RequestPath& path,
                          const PathInCommit& near) {
  return locatePath(commits, commit, path, &near, TreeReads::InPlace);
}

// The run stepped along the commits' own first parents, where no graph
// serves. The sample's youngest commits are read whole on the way; past
// them stepByLinks reads each parent for its tree and first parent alone,
// or finds them in the link table that earlier walks filled, and looks the
// path up on other threads. The sample's oldest, the origin and the commit
// below are read whole again once the run ends.
VersionRun walkByObjects(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                         RunSample* sample) {
  const size_t newest = sample != nullptr ? sample->newest : 0;
  RunEnds<Ref> ids(newest, sample != nullptr ? sample->oldest : 0);
  std::vector<CommitPath> records;
  VersionRun run{std::move(start), std::nullopt};
  bool originWhole = true;
  bool belowWhole = true;
  git::LineRounds passed;
  for (;;) {
    const git::ReadCommit& at = run.origin.read;
    passed.visit(at.ref);
    ids.add(at.ref);
    if (ids.head().size() > records.size()) records.push_back(commitPathOf(at.ref, at.info));
    if (at.info.commitParents.empty()) break;
    // The parent is the run's next commit, if any, and then of the head when it still has room.
    const bool whole = ids.count() < newest;
    if (!whole) {
      // Past the head every commit is read for its links alone.
      if (stepByLinks(commits, path, run, passed, ids)) originWhole = false;
      belowWhole = false;
      break;
    }
    PathInCommit parent = locateParent(commits, at.info.commitParents.front(), path, run.origin);
    if (!parent.found() || parent.entry() != run.origin.entry()) {
      run.below = std::move(parent);
      break;
    }
    run.origin = std::move(parent);
  }

  std::vector<git::ReadCommit> reads;
  for (const Ref& ref : ids.tail()) reads.push_back(readWholeAgain(commits, ref));
  if (!reads.empty()) {
    run.origin.read = reads.back();
  } else if (!originWhole) {
    run.origin.read = readWholeAgain(commits, run.origin.read.ref);
  }
  if (run.below && !belowWhole && run.below->status != PathInCommit::Status::NoCommit) {
    run.below->read = readWholeAgain(commits, run.below->read.ref);
  }
  if (sample != nullptr) {
    sample->entries = std::move(records);
    appendRecords(sample->entries, reads, reads.size(), false);
    sample->leftOut = ids.leftOut();
  }
  return run;
}

// The run stepped along the commits' own first parents by the look-ahead
// that a blame's walks share, where no graph serves: each parent read for
// its links alone, the path looked up in batches on other threads. The
// origin and the commit below are read whole, or taken from the look-ahead,
// which reads the commits around each change it meets.
VersionRun walkAheadByLinks(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                            WalkAhead& ahead) {
  if (!ahead.links) {
    ahead.links = std::make_unique<PathLookAhead<LinkChain>>(commits, LinkChain(commits), path, ahead.threads);
    if (ahead.readContents) ahead.links->readContents();
  }
  PathLookAhead<LinkChain>& links = *ahead.links;
  VersionRun run{std::move(start), std::nullopt};
  git::LineRounds passed;
  Ref origin = run.origin.read.ref;
  std::vector<Ref> trail = run.origin.trail;
  for (;;) {
    passed.visit(origin);
    PathLookAhead<LinkChain>::Step step = links.step(origin, trail);
    if (!step.parent) break;
    PathInCommit lookup;
    lookup.asked = *step.parent;
    lookup.status = step.lookup->status;
    lookup.trail = std::move(step.lookup->trail);
    if (!lookup.found() || lookup.entry() != trail.back()) {
      run.below = std::move(lookup);
      break;
    }
    origin = *step.parent;
    trail = std::move(lookup.trail);
  }
  auto readWhole = [&](const Ref& ref) {
    std::optional<git::ReadCommit> read = links.takeRead(ref);
    return read ? std::move(*read) : readWholeAgain(commits, ref);
  };
  if (origin != run.origin.read.ref) {
    run.origin.read = readWhole(origin);
    run.origin.asked = origin;
    run.origin.trail = std::move(trail);
  }
  if (run.below && run.below->status != PathInCommit::Status::NoCommit) run.below->read = readWhole(run.below->asked);
  return run;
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
                          RunSample* sample, WalkAhead* ahead) {
  WalkAhead own;
  if (std::optional<VersionRun> run = walkByGraph(commits, path, start, sample, ahead != nullptr ? *ahead : own)) {
    return std::move(*run);
  }
  if (ahead != nullptr && sample == nullptr) return walkAheadByLinks(commits, path, std::move(start), *ahead);
  return walkByObjects(commits, path, std::move(start), sample);
}

Result<FileHistoryResult> fileHistory(git::Git& git, const RequestPath& path, const Ref& blob, const Ref& commit) {
  FileHistoryResult out;
  const git::CommitReader commits(git);
  PathInCommit start = locatePath(commits, commit, path, nullptr, TreeReads::InPlace);
  if (!start.found() || start.entry() != blob) return out;
  RunSample whole;
  VersionRun run = walkVersionRun(commits, path, std::move(start), &whole);
  out.historyPath = std::move(whole.entries);
  out.originRef = run.origin.read.ref;
  out.originCommit = std::move(run.origin.read.info);
  return out;
}

}  // namespace kelvora::query
