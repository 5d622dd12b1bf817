// The boundary of a shallow clone: `.git/shallow` lists the commits whose
// parents were not fetched. git treats each of them as a root commit, and so
// does every commit read here, so a depth-1 clone browses like a repository
// whose history starts there.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_set>

#include "git/object/ref.h"
#include "git/io/stamped_file.h"

namespace kelvora::git {

using ShallowCommits = std::unordered_set<Ref>;

// The commits of a shallow file's content: one 40-hex-digit name per line;
// empty lines are passed over. Throws FatalError "bad shallow line: " and the
// quoted line for any other line.
ShallowCommits parseShallowFile(std::string_view content);

// The current shallow list of one repository, re-read whenever the file
// changes (a `git fetch --deepen` or `--unshallow` beside us); empty when
// there is no shallow file.
class ShallowCache {
 public:
  ShallowCache();
  std::shared_ptr<const ShallowCommits> get(std::string_view gitDir);

 private:
  StampedFile<ShallowCommits> file_;
};

}  // namespace kelvora::git
