// What start-up tells the terminal before it serves: a repository that
// cannot be served ends the start; a start mode whose revision or file does
// not resolve is said on standard error as well as in the page's alert.
#pragma once

#include <optional>
#include <string>

#include "git/repository/repository.h"
#include "web/start_mode.h"

namespace kelvora::web {

// Why the repository cannot be served at all: a format this reader does not
// read (git/layout/repository_format.h). Absent otherwise.
std::optional<std::string> repositoryRefusal(git::Git& git);

// The message of a HEAD whose branch has no commit yet (a fresh `git init`,
// an orphan branch), which the modes that start from HEAD show; absent for
// any other HEAD. Throws FatalError where reading HEAD does.
std::optional<std::string> noCommitsYet(git::Git& git);

// A start mode's failure as standard error says it: the error text, as the
// page's alert shows it (noCommitsYet's first, in the modes that start from HEAD) (a fatal error while looking gives its message), and
// one usage line when a file mode's file is named "compare" or "blame" (a
// command word given the wrong number of names).
struct StartModeProblem {
  std::string error;
  std::optional<std::string> usageLine;
};
// Absent when the start mode's revisions or file resolve.
std::optional<StartModeProblem> startModeProblem(git::Git& git, const StartPageMode& mode);

}  // namespace kelvora::web
