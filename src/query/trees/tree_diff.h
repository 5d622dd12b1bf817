// The tree diff of a commit against a base commit (its first parent, the
// old side of a comparison, or none): one TreeElement for the root, empty
// name and null ref, whose elements say entry by entry what was added,
// deleted, left alone or modified, in name order (tree_entry_order.h).
// - What an entry is comes from its mode. A submodule is never read; a
//   folder whose tree cannot be read is a leaf; a pair of such leaves is
//   unchanged when the refs are equal, else a ModifyElement without diff.
// - A name that changed kind (file <-> folder <-> submodule) shows the whole
//   old side deleted, then the whole new side added, as git shows it.
// - Refs are compared first: equal folders and files are not read; a file's
//   contents are read only when it changed and line diffs are asked for,
//   and not when either side declares more than kMaxShownSize bytes or
//   holds more than kMaxShownLines lines (then it is a ModifyElement
//   without diff, its tooLargeSize that side's size). Binary on either side
//   gives a ModifyBinaryElement.
// Nothing fails below the root; only the four texts below and the root's
// "Wrong git object kind" come back as errors.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

inline constexpr std::string_view msgCantFileCommit = "Error can't find commit";
inline constexpr std::string_view msgCantAccessCommitTree = "Error can't access commit tree";
inline constexpr std::string_view msgCantFileParentCommit = "Error can't find parent commit";
inline constexpr std::string_view msgCantAccessPreviousCommitTree = "Error can't access previous commit tree";
inline constexpr std::string_view msgWrongGitObjectKind = "Wrong git object kind";

struct TreeDiffOptions {
  std::int32_t contextSize = 0;
  // False: a changed file is a ModifyElement with an empty diff, its contents
  // neither read nor tested.
  bool lineDiffs = false;
};

// The diff of `commitRef` against `parentRef` (nullRef: against no tree),
// the whole tree, with the commit read. Texts, first that applies: the
// commit is no readable commit, its tree unreadable, then the same for the
// parent.
Result<std::pair<git::CommitInfo, CommitTreeDiff>> diffTrees(git::Git& git, std::int32_t contextSize, bool lineDiffs,
                                                            const Ref& parentRef, const Ref& commitRef);

// The same for a commit already read, and as `options` ask.
Result<CommitTreeDiff> diffCommitTrees(const git::CommitReader& reader, const TreeDiffOptions& options,
                                       const Ref& parentRef, const git::ReadCommit& commit);

// changedFiles of what diffCommitTrees gives, made without the unchanged
// rest: equal folders and files are left out as the walk meets them, and
// the leaves get their full paths as they are made.
Result<std::vector<CommitTreeDiff>> diffCommitChanges(const git::CommitReader& reader, const TreeDiffOptions& options,
                                                      const Ref& parentRef, const git::ReadCommit& commit);

}  // namespace kelvora::query
