// The folders a tree walk stands in, by object name. A tree cannot hold
// itself (its name is the hash of its content), so meeting one again on the
// way down means the repository is corrupt (an object stored under a name
// that is not its hash); the walk would otherwise never end.
#pragma once

#include <unordered_set>

#include "git/ref.h"

namespace kelvora::query {

class OpenFolders {
 public:
  // Throws FatalError "tree contains itself: " and the hex name when `ref` is already open.
  void enter(const git::Ref& ref);
  void leave(const git::Ref& ref) { open_.erase(ref); }

 private:
  std::unordered_set<git::Ref> open_;
};

}  // namespace kelvora::query
