// Two files side by side, each from a revision or from the working copy,
// with the line diff from the first to the second. No binary test: any
// content is compared as text.
#pragma once

#include <string>

#include "git/repository.h"
#include "query/records.h"
#include "query/result.h"

namespace kelvora::query {

// The comparison of `orig` (old side) with `dest` (new side). A RepoRef's
// revision is any revision expression; a LocalRef's file is read below
// `workingCopy` (FatalError when it cannot be read or its path leaves the
// working copy). Both sides are read as bytes and decoded leniently.
Result<FileComparison> compareFiles(git::Git& git, const std::string& workingCopy, const FileRef& orig,
                                    const FileRef& dest);

}  // namespace kelvora::query
