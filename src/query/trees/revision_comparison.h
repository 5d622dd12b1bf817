// Two revisions compared as if they were one commit: the old revision's
// tree against the new one's, with line diffs, directly (no common ancestor
// is looked for). The working-copy diff shares the two fixed texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

inline constexpr std::string_view workingDirectoryMessage = "Working directory";
inline constexpr std::string_view emptyAuthorText = "";

// The root element of the diff from `oldRevision` to `newRevision` (as
// resolveRevision reads them), the whole tree, line diffs on. The first
// error met: the old revision's, the new revision's, the tree diff's.
Result<CommitTreeDiff> diffRevisions(git::Git& git, std::int32_t contextSize, std::string_view oldRevision,
                                     std::string_view newRevision);

// The comparison as a CommitDetail: "Comparing <first> and <second>", no
// parents, the null ref, time 0, no author, the changed files.
Result<CommitDetail> compareRevisions(git::Git& git, std::int32_t contextSize, std::string_view firstRevision,
                                      std::string_view secondRevision);

}  // namespace kelvora::query
