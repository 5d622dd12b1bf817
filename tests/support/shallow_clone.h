// A shallow clone of a fixture repository, made by the real `git clone
// --depth` in a temporary folder: the history the reader sees ends at the
// clone's boundary commits, as git's own does.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixture_repo.h"

namespace kelvora::testing {

class ShallowClone {
 public:
  // Clones `origin` keeping `depth` commits; `options` is more shell text for
  // `git clone` (e.g. "-b main"). Throws when the clone fails.
  ShallowClone(const FixtureRepo& origin, int depth, const std::string& options = "");

  // The clone's working copy and its git directory.
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path gitDir() const { return dir_ / ".git"; }

  // Runs `git <args>` in the clone with the origin's fixed environment.
  CommandResult tryGit(const std::string& args) const;
  // As tryGit(), but the trimmed output; throws on a non-zero exit.
  std::string git(const std::string& args) const;

 private:
  TempDir root_;
  std::filesystem::path dir_;
  std::string environment_;
};

}  // namespace kelvora::testing
