// The commit operations every query shares: the null reference, the short
// description of a commit, the first-parent list of the "commit_list" route
// and the resolution of revision texts. Commits are read by the one commit
// reader (git/repository/commit_reader.h): annotated tags lead to their commit, shallow
// boundary commits have no parents.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

// Twenty zero bytes: no commit (the parent of a root commit, the working-copy side).
const Ref& nullRef();

// The overview of a commit already read; "key" is the commit's own name.
CommitOverview overviewOf(const git::ReadCommit& commit);

// The overview of the commit `commit` names; "Invalid parent: " and its 40
// hex digits when it names no readable commit.
Result<CommitOverview> commitOverviewOf(git::Git& git, const Ref& commit);
Result<CommitOverview> commitOverviewOf(const git::CommitReader& reader, const Ref& commit);
// As commitOverviewOf for a commit's parent: MissingObject when it is stored nowhere.
Result<CommitOverview> parentOverviewOf(const git::CommitReader& reader, const Ref& parent);

// Up to `count` overviews along first parents from `start`, start first;
// fewer when a root commit comes first (the list ends there successfully),
// none for a count of 0 or less (nothing is read). Fails with "Can't read
// commit <hex>" when `start` or a commit reached names no readable commit; FatalError
// "commit is its own ancestor: <hex>" when the walk comes back to a commit.
Result<std::vector<CommitOverview>> commitList(git::Git& git, std::int32_t count, const Ref& start);

// The commit `revision` names, as `git rev-parse --verify REV^{commit}`
// reads it (git/repository/revision_lookup.h); "Can't resolve revision: "
// and the text when it names none, followed by the reason when there is one
// (an ambiguous abbreviation and its candidates, a tree or blob, a reflog form).
Result<Ref> resolveRevision(git::Git& git, std::string_view revision);

}  // namespace kelvora::query
