// The folders a tree walk stands in, by object name. A tree cannot hold
// itself (its name is the hash of its content), so meeting one again on the
// way down means the repository is corrupt (an object stored under a name
// that is not its hash); the walk would otherwise never end. Nor does a
// real project nest folders thousands deep, while a made-up one can nest
// them without end at a few bytes a level: a walk goes no deeper than
// kMaxFolderDepth, as git's own tools refuse such trees.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "git/object/ref.h"

namespace kelvora::query {

// Folders a walk may stand in at once.
inline constexpr size_t kMaxFolderDepth = 4096;

// The FatalError of a walk that would go deeper than kMaxFolderDepth, at `where`.
[[noreturn]] void throwTooDeep(const std::string& where);

class OpenFolders {
 public:
  // Throws FatalError "tree contains itself: " and the hex name when `ref`
  // is already open, and throwTooDeep's error when kMaxFolderDepth are.
  void enter(const git::Ref& ref);
  void leave(const git::Ref& ref) { open_.erase(ref); }

 private:
  std::unordered_set<git::Ref> open_;
};

}  // namespace kelvora::query
