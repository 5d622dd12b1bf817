// One version of a file with its line diff against the version before it:
// the file on disk against HEAD, or the file in a commit against the file in
// the first parent of the commit that brought that version in.
#pragma once

#include <string>

#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

// The ParentFile of `side`. A RepoRef's revision must be 40 hex digits
// (FatalError otherwise). `workingCopy` is the root of the working copy; a
// LocalRef's file is read below it and nowhere else (FatalError when it
// cannot be read or its path leaves the working copy).
Result<ParentFile> findParentFile(git::Git& git, const std::string& workingCopy, const FileRef& side);

}  // namespace kelvora::query
