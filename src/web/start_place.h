// Where the program starts: the working copy found from the current
// directory or from the file argument, and the start mode with its path
// made relative to that working copy.
#pragma once

#include <optional>
#include <string>

#include "git/layout/discovery.h"
#include "web/start_mode.h"

namespace kelvora::web {

struct StartPlace {
  git::RepositoryLocation location;
  StartPageMode mode;
};

// The working copy and the settled mode. The compare and working-directory
// modes search from `currentDirectory`; a file mode searches from the file's
// folder (a folder argument from itself, and it becomes the working-directory
// mode). A file path is made absolute against `currentDirectory` and
// normalised lexically ("a/b/../../x" is "x") before the search, so the
// relative path never holds "." or ".." pieces. Absent when no repository is
// found.
std::optional<StartPlace> findStartPlace(const std::string& currentDirectory, const StartPageMode& mode);

}  // namespace kelvora::web
