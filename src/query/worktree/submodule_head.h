// The commit a submodule's folder has checked out, which `git status`
// compares with the commit its superproject records for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/object/ref.h"

namespace kelvora::query {

// The commit HEAD names in the repository of the submodule folder `folder`
// (its ".git" a repository folder, or a file naming one by "gitdir: ").
// Absent when the submodule is not checked out (no ".git", an unborn
// HEAD), when ".git" is a symlink or names no repository, and when the
// repository lies outside every folder of `roots` (real paths compared),
// so that nothing outside them is read. Throws what reading HEAD throws.
std::optional<git::Ref> checkedOutCommit(const std::string& folder, const std::vector<std::string>& roots);

}  // namespace kelvora::query
