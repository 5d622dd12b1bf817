#include "query/history/file_history.h"

#include <mutex>
#include <utility>

#include "git/graph/commit_graph.h"
#include "git/graph/visited_commits.h"
#include "query/core/parallel_for.h"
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

// The records of `reads`, in their order; the last is copied, not taken,
// when `keepLast` (it goes on as the origin's read).
void appendRecords(std::vector<CommitPath>& out, std::vector<git::ReadCommit>& reads, size_t count, bool keepLast) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(keepLast && i + 1 == reads.size() ? commitPathOf(reads[i].ref, reads[i].info)
                                                    : commitPathOf(std::move(reads[i])));
  }
}

// The one walk of a run, along either chain (step_chains.h), in three
// phases. Stepping: the look-ahead gives each step and its lookup; the walk
// keeps the ends of the run a sample asks for and goes on while the entry
// stays. Reading what is shown: the commits of those ends and the origin,
// read whole (or taken from the look-ahead, which read the commits at each
// change it met). Reading below: the commit under the run. The commits
// between the ends are counted, never read whole.
template <class Chain>
class ChainWalk {
 public:
  using Id = typename Chain::Id;
  // The run from `start`, at `first` in the chain.
  ChainWalk(const git::CommitReader& commits, PathLookAhead<Chain>& ahead, const PathInCommit& start, Id first)
      : commits_(commits), ahead_(ahead), chain_(ahead.chain()), start_(start), first_(first) {}

  // Absent when the chain cannot be taken at its word (a graph whose rows
  // go round, or that a commit read disagrees with) or a commit it names
  // cannot be read: `unreadable` then names that commit.
  std::optional<VersionRun> walk(RunSample* sample, std::optional<Ref>& unreadable) {
    if (!step(sample != nullptr ? RunEnds<Id>(sample->newest, sample->oldest) : RunEnds<Id>(0, 0))) {
      return std::nullopt;
    }
    std::optional<std::vector<git::ReadCommit>> reads = readShown(unreadable);
    if (!reads || (below_ && !readBelow())) return std::nullopt;
    if (sample != nullptr) {
      sample->entries.clear();
      if (!shown_.empty()) sample->entries.push_back(commitPathOf(start_.read.ref, start_.read.info));
      appendRecords(sample->entries, *reads, shown_.empty() ? 0 : shown_.size() - 1, originShown_);
      sample->leftOut = ids_.leftOut();
    }
    PathInCommit found;
    found.status = PathInCommit::Status::Found;
    if (origin_ == first_) {
      found.asked = start_.asked;
      found.read = start_.read;
    } else {
      found.read = std::move(reads->back());
      found.asked = found.read.ref;
    }
    found.trail = std::move(trail_);
    return VersionRun{std::move(found), std::move(below_)};
  }
  // Where the commit below the run is in the chain, when there is one.
  const std::optional<Id>& belowAt() const { return belowAt_; }

 private:
  // Steps while the entry stays; false when the walk goes round more than the chain holds.
  bool step(RunEnds<Id> ids) {
    ids_ = std::move(ids);
    ids_.add(first_);
    origin_ = first_;
    trail_ = start_.trail;
    // The head's commits after the start's are read whole as they are stepped to.
    ahead_.readWhole(start_.read, ids_.head().empty() ? 0 : ids_.headSize() - 1);
    git::LineRounds passed;
    for (;;) {
      chain_.pass(origin_, passed);
      typename PathLookAhead<Chain>::Step step = ahead_.step(origin_, trail_);
      if (!step.parent) return true;
      if (step.lookup) {
        PathInCommit lookup;
        lookup.asked = chain_.commitOf(*step.parent);
        lookup.status = step.lookup->status;
        lookup.trail = std::move(step.lookup->trail);
        if (!lookup.found() || lookup.entry() != trail_.back()) {
          below_ = std::move(lookup);
          belowAt_ = *step.parent;
          return true;
        }
        // After steps a filter ruled out, the trail is a younger commit's
        // of the run: it still leads to the run's entry, which is all a
        // lookup compares it for.
        trail_ = std::move(lookup.trail);
      }
      origin_ = *step.parent;
      ids_.add(origin_);
      if (ids_.count() > chain_.most()) return false;
    }
  }

  // The commits of the sample's ends after the start's, then the origin's
  // when it is not among them (and not the start), each agreeing with the chain.
  std::optional<std::vector<git::ReadCommit>> readShown(std::optional<Ref>& unreadable) {
    shown_ = ids_.head();
    for (const Id& id : ids_.tail()) shown_.push_back(id);
    // The start's lookup read its commit.
    std::vector<Id> toRead(shown_.begin() + (shown_.empty() ? 0 : 1), shown_.end());
    originShown_ = !shown_.empty() && shown_.back() == origin_;
    if (!originShown_ && origin_ != first_) toRead.push_back(origin_);
    // Those the look-ahead read already are taken from it, the others read now.
    std::vector<std::optional<git::ReadCommit>> taken;
    std::vector<Id> rest;
    std::vector<Ref> refs;
    for (const Id& id : toRead) {
      taken.push_back(ahead_.takeRead(id));
      if (!taken.back()) {
        rest.push_back(id);
        refs.push_back(chain_.commitOf(id));
      }
    }
    std::vector<git::ReadCommit> reads(refs.size());
    std::mutex unreadableMutex;
    const bool all = parallelFor(refs.size(), kRecordsPerThread, kMaxRecordThreads, [&](size_t, size_t i) {
      std::optional<git::ReadCommit> read = commits_.read(refs[i]);
      if (!read) {
        std::lock_guard lock(unreadableMutex);
        if (!unreadable) unreadable = refs[i];
        return false;
      }
      if (!chain_.agrees(rest[i], *read)) return false;
      reads[i] = std::move(*read);
      return true;
    });
    if (!all) return std::nullopt;
    std::vector<git::ReadCommit> out;
    out.reserve(toRead.size());
    for (size_t i = 0, next = 0; i < toRead.size(); ++i) {
      if (taken[i] && !chain_.agrees(toRead[i], *taken[i])) return std::nullopt;
      out.push_back(taken[i] ? std::move(*taken[i]) : std::move(reads[next++]));
    }
    return out;
  }

  // The commit below the run read whole (NoCommit when it cannot be); false
  // when it disagrees with the tree the chain gave.
  bool readBelow() {
    PathInCommit& below = *below_;
    if (below.status == PathInCommit::Status::NoCommit) return true;
    std::optional<git::ReadCommit> read = ahead_.takeRead(*belowAt_);
    if (!read) read = commits_.read(below.asked);
    if (!read) {
      below.status = PathInCommit::Status::NoCommit;
      return true;
    }
    if (read->info.commitTree != below.trail.front()) return false;
    below.read = std::move(*read);
    return true;
  }

  const git::CommitReader& commits_;
  PathLookAhead<Chain>& ahead_;
  const Chain& chain_;
  const PathInCommit& start_;
  const Id first_;
  RunEnds<Id> ids_{0, 0};   // the sample's ends of the run, by their place in the chain
  Id origin_{};             // the run's oldest commit so far
  std::vector<Ref> trail_;  // to the run's entry
  std::optional<PathInCommit> below_;
  std::optional<Id> belowAt_;
  std::vector<Id> shown_;  // the sample's ends, in walk order, the start's first
  bool originShown_ = false;
};

// The run walked along git's commit-graph. Absent, with `sample` untouched,
// when there is no usable graph, the start is not in it, the repository is
// shallow (git's graph knows the parents a shallow clone lacks), a commit
// read disagrees with its row or cannot be read, the rows go round, or the
// graph's file fails its checks: the caller then walks by the commits,
// which answers such cases as it should. A commit the answer does not show
// is not read: there the graph is taken at its word, as git takes it.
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
  if (!ahead.rows) {
    ahead.rows = std::make_unique<PathLookAhead<GraphChain>>(
        commits,
        GraphChain(graph, graph->hasChangedPaths() ? changedPathKeysOf(path) : std::vector<git::ChangedPathKey>{}),
        path, ahead.threads);
    if (ahead.readContents) ahead.rows->readContents();
    if (!ahead.walksOn) ahead.rows->endAtChange();
  }
  if (!first || !ahead.rows->chain().agrees(*first, start.read)) return std::nullopt;
  ChainWalk<GraphChain> walk(commits, *ahead.rows, start, *first);
  std::optional<Ref> unreadable;
  RunSample shown;
  if (sample != nullptr) shown = RunSample{sample->newest, sample->oldest, {}, 0};
  std::optional<VersionRun> run = walk.walk(sample != nullptr ? &shown : nullptr, unreadable);
  if (!run) return std::nullopt;
  // The rows were stepped along while the file was still being checked.
  if (ahead.deferChecks) {
    if (ahead.unchecked.empty() || ahead.unchecked.back() != graph) ahead.unchecked.push_back(graph);
  } else if (!graph->trusted()) {
    return std::nullopt;
  }
  if (run->below) ahead.belowRow = std::pair{run->below->asked, *walk.belowAt()};
  if (sample != nullptr) *sample = std::move(shown);
  return run;
}

// The run walked along the commits' own first parents, where no graph
// serves: each parent read for its tree and first parent alone, the path
// looked up in batches on other threads. FatalError "can't read commit
// <hex>" when a commit the answer shows, read for its links a moment ago,
// cannot be read whole.
VersionRun walkByLinks(const git::CommitReader& commits, const RequestPath& path, const PathInCommit& start,
                       RunSample* sample, WalkAhead& ahead) {
  if (!ahead.links) {
    ahead.links = std::make_unique<PathLookAhead<LinkChain>>(commits, LinkChain(commits), path, ahead.threads);
    if (ahead.readContents) ahead.links->readContents();
    if (!ahead.walksOn) ahead.links->endAtChange();
  }
  ChainWalk<LinkChain> walk(commits, *ahead.links, start, start.read.ref);
  std::optional<Ref> unreadable;
  std::optional<VersionRun> run = walk.walk(sample, unreadable);
  if (!run) throw FatalError("can't read commit " + git::refToHexString(unreadable.value_or(start.read.ref)));
  return std::move(*run);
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
  WalkAhead& shared = ahead != nullptr ? *ahead : own;
  if (std::optional<VersionRun> run = walkByGraph(commits, path, start, sample, shared)) return std::move(*run);
  return walkByLinks(commits, path, start, sample, shared);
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
