// One commit for the browser, compared with its first parent (a root commit
// with no tree): its file tree ("ask_commit_tree") and its detail with the
// changed files ("commit", "ask_commit"). A merge is compared with its first
// parent only; its other parents appear only in "parents_sha".
#pragma once

#include <cstdint>

#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

inline constexpr std::string_view msgCantFindCommit = "Error can't find commit";

// The root element of the whole tree diff (no line diffs); the tree diff's
// texts, "Error can't find commit" first.
Result<CommitTreeDiff> commitTreeDiff(git::Git& git, const Ref& commit);

// The commit with one overview per parent (its "key" is the commit's own
// name, also when `commit` names an annotated tag) and its changed files under their
// full paths. "Error can't find commit", then the first failing parent's
// "Invalid parent: " text, then the tree diff's texts.
Result<CommitDetail> commitDetail(git::Git& git, std::int32_t contextSize, bool lineDiffs, const Ref& commit);

}  // namespace kelvora::query
