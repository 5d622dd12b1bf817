// The commits a walk along parents has passed. A sound history has no
// cycle, but loose objects whose names do not match their content can make
// a commit its own ancestor; a walk that meets a commit again then ends with
// a FatalError naming it instead of going round for ever.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_set>

#include "git/object/ref.h"
#include "text/fatal_error.h"

namespace kelvora::git {

class VisitedCommits {
 public:
  // Notes `commit`; throws FatalError "commit is its own ancestor: <hex>"
  // when the walk has passed it before.
  void visit(const Ref& commit) {
    if (!seen_.insert(commit).second) throw FatalError("commit is its own ancestor: " + refToHexString(commit));
  }

 private:
  std::unordered_set<Ref> seen_;
};

// The same watch for a walk along one line of parents (each commit leads
// to one next), which may pass a million commits: it keeps one of them, not
// all. The kept commit moves ahead at each power of two steps (Brent's
// way), so a line that goes round meets it again within a few times the
// length of its lead-in and its loop; the commit named is then one on the
// loop, each of which is its own ancestor.
class LineRounds {
 public:
  // Notes the walk's next commit; throws as VisitedCommits::visit does.
  void visit(const Ref& commit) {
    if (kept_ && commit == *kept_) throw FatalError("commit is its own ancestor: " + refToHexString(commit));
    if (++steps_ >= span_) {
      kept_ = commit;
      span_ *= 2;
      steps_ = 0;
    }
  }

 private:
  std::optional<Ref> kept_;
  size_t span_ = 1;
  size_t steps_ = 0;
};

}  // namespace kelvora::git
