// Finding the repository above a start folder, as the program does once at
// start-up.
#pragma once

#include <optional>
#include <string>

namespace kelvora::git {

// True when `folder` is a folder holding a HEAD file and the folders objects
// and refs, as git asks of a git directory.
bool isRepository(const std::string& folder);

// A working copy and the git directory that belongs to it.
struct RepositoryLocation {
  std::string workingCopy;
  std::string gitDir;
  bool operator==(const RepositoryLocation&) const = default;
};

// What `folder`'s own ".git" names: itself when it is a repository folder,
// or the repository a ".git" file's "gitdir: " line names (relative to `folder`).
struct DotGitTarget {
  bool present = false;               // a ".git" file or repository folder is there
  std::optional<std::string> gitDir;  // absent for a file that names no repository
};
DotGitTarget gitDirAt(const std::string& folder);

// Walks up from `start` to the first folder whose ".git" is a repository.
// A ".git" that is a plain file ends the walk: its "gitdir: " line names the
// git directory, which must pass the repository test, or there is none; the
// walk never continues past it to an enclosing repository. Absent when the
// walk reaches the root (or "." of a relative start) without finding one.
// Throws FatalError when a ".git" file that is there fails to read.
std::optional<RepositoryLocation> findRepository(const std::string& start);

// The folder part of `path`: "/a" for "/a/b", "/" for "/a" and "/", "." for a bare relative name.
std::string parentFolder(const std::string& path);

}  // namespace kelvora::git
