#include "query/history/object_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "git/repository/commit_read_ahead.h"
#include "query/core/role_runner.h"
#include "query/core/run_queue.h"
#include "query/paths/path_lookup.h"
#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

// Steps a lookup thread takes in a row, each looked up from the trail of the
// one before (its folders mostly the same): the first of a row starts from
// the run's trail as the batch began.
constexpr size_t kLookupRow = 16;
// From the second batch on, threads look the path up and read commits ahead
// of the stepping (git::CommitReadAhead). A step that finds its commit read
// ahead costs a fraction of one that reads it; each reading thread reads a
// commit in about what such a step costs, and a lookup (a tree or two read,
// more as deltas of root trees spread over a large pack) takes longer.
constexpr size_t kMaxLookupThreads = 6;
constexpr size_t kReadAheadThreads = 3;

// One step of the walk: from the commit before it (for a batch's first, the
// run's origin as the batch began) to the commit that one's first parent names.
struct LinkStep {
  enum class Kind : uint8_t {
    Commit,    // the parent read for its links
    Root,      // the commit before has no parent
    NoCommit,  // the parent is unreadable
    Failed,    // passing the commit before or reading the parent threw
  };
  Kind kind = Kind::Commit;
  bool sameEntry = false;  // the lookup found the run's entry
  PathInCommit::Status status = PathInCommit::Status::NoCommit;
  Ref asked;
  Ref commit;
  Ref tree;
  std::optional<Ref> parent;
  std::exception_ptr failure;  // the stepping thread's, or the lookup's
};

// Where the stepping thread is: the commit to step from and whether it has
// passed the loop watch yet (the commit a walk starts from has).
struct Stepper {
  Ref at;
  std::optional<Ref> parent;
  bool passed = true;
};

PathInCommit lookupOf(const LinkStep& step, std::vector<Ref> trail) {
  PathInCommit out;
  out.asked = step.asked;
  out.status = step.status;
  if (step.kind != LinkStep::Kind::Commit) return out;
  out.read.ref = step.commit;
  out.read.info.commitTree = step.tree;
  if (step.parent) out.read.info.commitParents.push_back(*step.parent);
  out.trail = std::move(trail);
  return out;
}

// One batch: the steps, filled by the stepping thread and looked up by the
// others as they become ready, and where the first step that ends the run
// was found so far.
class LinkBatch {
 public:
  LinkBatch(const git::CommitReader& commits, const RequestPath& path, const PathInCommit& origin,
            std::vector<LinkStep>& steps)
      : commits_(commits), path_(path), base_(origin.trail), entry_(origin.entry()), steps_(steps),
        rowTrails_((steps.size() + kLookupRow - 1) / kLookupRow) {}

  // Takes steps from `stepper` until the batch is full, the run has ended
  // or a step cannot go on. Never waits for the lookups.
  void step(git::LineRounds& passed, Stepper& stepper) {
    struct Stop {
      LinkBatch& batch;
      ~Stop() {
        batch.steppingStopped_.store(true);
        batch.ready_.close();
      }
    } stop{*this};
    for (size_t ready = 0; ready < steps_.size() && ready <= end_.load(std::memory_order_relaxed);) {
      LinkStep& next = steps_[ready];
      next = LinkStep{};
      const bool goesOn = takeStep(passed, stepper, next);
      ready_.put(++ready);
      if (!goesOn) break;
    }
  }

  // Steps and looks each step up at once, on the calling thread, so that
  // nothing is read past the run's end: for the first batch, which most
  // runs end in before other threads would pay for themselves.
  void stepAndLookUp(git::LineRounds& passed, Stepper& stepper) {
    std::vector<Ref> near = base_;
    std::vector<Ref> trail;
    for (size_t i = 0; i < steps_.size(); ++i) {
      LinkStep& next = steps_[i];
      next = LinkStep{};
      const bool goesOn = takeStep(passed, stepper, next);
      ready_.put(i + 1);
      if (!lookUpStep(i, near, trail, i > 0) || !goesOn) return;
      std::swap(near, trail);
      if ((i + 1) % kLookupRow == 0) rowTrails_[i / kLookupRow] = near;
    }
  }

  // Reads commits ahead of the stepping, as many as the batch takes, while it goes on.
  void readAhead(git::CommitReadAhead& ahead) {
    ahead.read(readAheadBudget_, steppingStopped_);
  }

  // Looks up rows of steps as they become ready, until none is left before the run's end.
  void lookUp() {
    std::vector<Ref> near;
    std::vector<Ref> trail;
    for (;;) {
      // Rows start at multiples of kLookupRow: the stepping never flushes.
      const auto [from, to] = ready_.take();
      const size_t row = from / kLookupRow;
      if (from >= to || from > end_.load(std::memory_order_relaxed)) return;
      near = base_;
      for (size_t i = from; i < to; ++i) {
        if (i > end_.load(std::memory_order_relaxed) || !lookUpStep(i, near, trail, i > from)) return;
        std::swap(near, trail);
        if (i + 1 == from + kLookupRow) rowTrails_[row] = near;
      }
      if (to < from + kLookupRow) return;  // the stepping stopped in this row
    }
  }

  // What the run is at the batch's end, once every thread has stopped:
  // `run` stepped on over the steps that kept the entry. False when the run
  // goes on past the batch.
  bool settle(VersionRun& run, RunEnds<Ref>& ids, bool& moved) {
    const size_t ready = ready_.ready();
    for (size_t i = 0; i < ready; ++i) {
      LinkStep& at = steps_[i];
      if (at.failure) std::rethrow_exception(at.failure);
      if (at.kind == LinkStep::Kind::Commit && at.sameEntry) {
        ids.add(at.commit);
        continue;
      }
      // The end of the run: i is where the lookups' first end is.
      if (i > 0) {
        moved = true;
        run.origin = lookupOf(steps_[i - 1], i % kLookupRow != 0 ? std::move(originTrail_)
                                                                  : std::move(rowTrails_[i / kLookupRow - 1]));
      }
      if (at.kind != LinkStep::Kind::Root) run.below = lookupOf(at, std::move(belowTrail_));
      return true;
    }
    if (ready < steps_.size()) throw FatalError("history walk stopped before the end of its run");
    moved = true;
    run.origin = lookupOf(steps_[ready - 1], std::move(rowTrails_.back()));
    return false;
  }

 private:
  // One step into `out`; false when the walk cannot go on from it.
  bool takeStep(git::LineRounds& passed, Stepper& stepper, LinkStep& out) const {
    try {
      if (!stepper.passed) passed.visit(stepper.at);
      stepper.passed = false;
      if (!stepper.parent) {
        out.kind = LinkStep::Kind::Root;
        return false;
      }
      out.asked = *stepper.parent;
      std::optional<git::ReadCommit> read = commits_.readFirstParentLinks(out.asked);
      if (!read) {
        out.kind = LinkStep::Kind::NoCommit;
        return false;
      }
      out.commit = read->ref;
      out.tree = read->info.commitTree;
      if (!read->info.commitParents.empty()) out.parent = read->info.commitParents.front();
      stepper.at = out.commit;
      stepper.parent = out.parent;
      return true;
    } catch (...) {
      out.kind = LinkStep::Kind::Failed;
      out.failure = std::current_exception();
      return false;
    }
  }

  // Looks step i up from `near` (the step before's trail when `nearIsBefore`)
  // into `trail`; false when the step ends the run.
  bool lookUpStep(size_t i, const std::vector<Ref>& near, std::vector<Ref>& trail, bool nearIsBefore) {
    LinkStep& at = steps_[i];
    if (at.kind == LinkStep::Kind::Commit) {
      trail.clear();
      trail.push_back(at.tree);
      try {
        at.status = locateBelowRoot(commits_.git(), path_, trail, &near);
      } catch (...) {
        at.failure = std::current_exception();
      }
      at.sameEntry = !at.failure && at.status == PathInCommit::Status::Found && trail.back() == entry_;
      if (at.sameEntry) return true;
    }
    noteEnd(i, at.kind == LinkStep::Kind::Commit ? trail : std::vector<Ref>{}, nearIsBefore ? &near : nullptr);
    return false;
  }

  // Step i ends the run unless an earlier one does.
  void noteEnd(size_t i, const std::vector<Ref>& belowTrail, const std::vector<Ref>* originTrail) {
    std::lock_guard lock(endMutex_);
    if (i >= end_.load(std::memory_order_relaxed)) return;
    end_.store(i, std::memory_order_relaxed);
    belowTrail_ = belowTrail;
    originTrail_ = originTrail != nullptr ? *originTrail : std::vector<Ref>{};
  }

  const git::CommitReader& commits_;
  const RequestPath& path_;
  const std::vector<Ref>& base_;
  const Ref entry_;
  std::vector<LinkStep>& steps_;
  // The steps ready (put in by the stepping thread after each), handed
  // out to the lookup threads a row at a time.
  RunQueue ready_{kLookupRow};
  std::atomic<bool> steppingStopped_{false};
  std::atomic<int64_t> readAheadBudget_{static_cast<int64_t>(steps_.size())};
  std::atomic<size_t> end_{SIZE_MAX};
  std::mutex endMutex_;
  std::vector<Ref> belowTrail_;                 // of the step at end_
  std::vector<Ref> originTrail_;                // of the step before it, when in the same row
  std::vector<std::vector<Ref>> rowTrails_;     // of each row's last step, when every step of it kept the entry
};

}  // namespace

bool stepByLinks(const git::CommitReader& commits, const RequestPath& path, VersionRun& run, git::LineRounds& passed,
                 RunEnds<Ref>& ids) {
  const git::ReadCommit& start = run.origin.read;
  Stepper stepper{start.ref, start.info.commitParents.front(), true};
  std::vector<LinkStep> steps;
  std::optional<git::CommitReadAhead> ahead;
  bool moved = false;
  for (size_t size = kFirstLinkBatch;; size = std::min(size * 2, kLastLinkBatch)) {
    steps.resize(size);
    LinkBatch batch(commits, path, run.origin, steps);
    if (size == kFirstLinkBatch) {
      batch.stepAndLookUp(passed, stepper);
    } else {
      const size_t lookups = std::min(kMaxLookupThreads, size / kLookupRow);
      if (!ahead) ahead.emplace(commits.git(), run.origin.read.ref);
      RoleRunner roles;
      roles.add([&] { batch.step(passed, stepper); });
      for (size_t i = 0; i < lookups; ++i) roles.add([&] { batch.lookUp(); });
      for (size_t i = 0; i < kReadAheadThreads; ++i) roles.addHelp([&] { batch.readAhead(*ahead); });
      roles.run();
    }
    if (batch.settle(run, ids, moved)) return moved;
  }
}

}  // namespace kelvora::query
