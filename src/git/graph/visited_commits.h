// The commits a walk along parents has passed. A sound history has no
// cycle, but loose objects whose names do not match their content can make
// a commit its own ancestor; a walk that meets a commit again then ends with
// a FatalError naming it instead of going round for ever.
#pragma once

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

}  // namespace kelvora::git
