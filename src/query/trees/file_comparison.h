// Two files side by side, each from a revision or from the working copy,
// with the line diff from the first to the second. A binary file on either
// side has no lines to compare: the answer is a text, as git answers.
#pragma once

#include <string>
#include <string_view>

#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

// The comparison of `orig` (old side) with `dest` (new side). A RepoRef's
// revision is any revision expression; a LocalRef's file is read below
// `workingCopy` (FatalError when it cannot be read or its path leaves the
// working copy). Both sides are read as bytes and decoded leniently. Texts:
// the lookups' and resolveRevision's, tooLargeText for a file above
// kMaxShownSize, binaryFilesDifferText when either side is binary.
Result<FileComparison> compareFiles(git::Git& git, const std::string& workingCopy, const FileRef& orig,
                                    const FileRef& dest);

// "Binary files " + orig + " and " + dest + " differ", the paths as shownPath gives them.
std::string binaryFilesDifferText(std::string_view orig, std::string_view dest);

}  // namespace kelvora::query
