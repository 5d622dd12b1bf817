// The branch list of the branches route: every reference of the repository,
// loose and packed, in the groups the client's branch panel shows.
#pragma once

#include <vector>

#include "git/repository/repository.h"
#include "query/core/records.h"

namespace kelvora::query {

// The groups, in this order: "local" (packed branches, loose branches,
// packed tags, loose tags; a tag's key is the tag object itself); one group
// per remote folder in refs/remotes; one per run of packed lines of a
// remote; "/others/" (packed, then loose references lying directly in
// refs/remotes). "local" and "/others/" are always there.
//
// Remote branches are named "<remote>/<branch>" whether loose or packed,
// since the client hands a branch's name back as a revision. A packed
// reference that a loose file of the same full name overrides is left out
// (the loose file is the current value), as is a packed group that this
// leaves empty. Nested names ("feature/x") are listed; symbolic references,
// symlinks and anything but regular files are not (ref_listing.h). A
// missing refs/remotes folder (a fresh repository) means no remote groups.
// Throws FatalError when refs/heads or refs/tags cannot be listed or a
// reference file does not start with 40 hex digits.
std::vector<RemoteBranches> branchList(git::Git& git);

}  // namespace kelvora::query
