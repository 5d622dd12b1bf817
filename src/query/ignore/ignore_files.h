// Every ignore file git reads for a working copy, kept for the life of the
// server and never stale: each is read again when its stamp changed (an
// edit or a new file applies to the next request), and an unchanged one is
// not read again. The sources, from the strongest:
// - ".gitignore" in a folder, for that folder and everything below it (a
//   deeper file wins over a shallower one);
// - ".git/info/exclude";
// - the user's global file: core.excludesFile from the user's git config
//   and the repository's (the last one set wins), else
//   $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
// A ".gitignore" is read as a regular file without following a symlink (git
// does not follow one inside the working copy); info/exclude, the global
// file and the config files are followed through symlinks as git follows
// them, and must end at a regular file. A missing or unreadable file, or
// one that ends elsewhere (a FIFO, a device), holds no rules. Shared by all request threads;
// the caches guard themselves and no lock is held while a file is read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "query/ignore/ignore_rules.h"

namespace kelvora::query {

// Where the user's git files are, taken from the environment at start-up.
struct UserGitFiles {
  std::string home;                         // $HOME
  std::string xdgConfigHome;                // $XDG_CONFIG_HOME, empty when unset
  std::optional<std::string> globalConfig;  // $GIT_CONFIG_GLOBAL: the user's only config file
  static UserGitFiles fromEnvironment();
};

// The sources that hold for the whole working copy, as one request sees them.
struct RepositoryWideRules {
  IgnoredSet exclude;  // .git/info/exclude
  IgnoredSet global;   // the user's global file
};

class IgnoreRules {
 public:
  // No rules at all (for requests that never look at the working copy).
  IgnoreRules();
  IgnoreRules(std::string workingCopy, std::string gitDir, UserGitFiles user);
  ~IgnoreRules();
  IgnoreRules(IgnoreRules&&) noexcept;
  IgnoreRules& operator=(IgnoreRules&&) noexcept;

  // Both read through the caches, which guard themselves (hence const).
  // info/exclude and the global file as they are now.
  std::shared_ptr<const RepositoryWideRules> repositoryWide() const;
  // The ".gitignore" inside the open folder `folder` (at `relative`, "" for
  // the root, else "a/b"), or null when there is none.
  std::shared_ptr<const IgnoredSet> folderRules(int folder, const std::string& relative) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvora::query
