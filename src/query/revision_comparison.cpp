/*
 * Diffs the trees of two revisions given as text, and returns either the bare root element or a
 * commit detail built around the changed files. Both entry points share one helper and differ in
 * the last option: diffRevisions keeps unchanged entries, compareRevisions leaves them out. The
 * first step that fails ends the work, and its error is passed up.
 */
#include "query/revision_comparison.h"

#include <string>
#include <utility>

#include "git/commit_reader.h"
#include "query/commit_queries.h"
#include "query/tree_diff.h"
#include "query/tree_diff_elements.h"

namespace kelvora::query {
namespace {

// The tree diff of two revision texts as `options` ask.
Result<CommitTreeDiff> diffRevisionTrees(git::Git& git, const TreeDiffOptions& options, std::string_view oldRevision,
                                         std::string_view newRevision) {
  // The old side is resolved first, so when both texts are bad, its error is the one reported.
  Result<Ref> oldRef = resolveRevision(git, oldRevision);
  if (!oldRef) return fail(oldRef.error());
  Result<Ref> newRef = resolveRevision(git, newRevision);
  if (!newRef) return fail(newRef.error());
  git::CommitReader reader(git);
  // Only the new commit is read here; diffCommitTrees takes the old one as a ref and reads it
  // itself.
  std::optional<git::ReadCommit> commit = reader.read(*newRef);
  if (!commit) return fail(std::string(msgCantFileCommit));
  return diffCommitTrees(reader, options, *oldRef, *commit);
}

}  // namespace

Result<CommitTreeDiff> diffRevisions(git::Git& git, std::int32_t contextSize, std::string_view oldRevision,
                                     std::string_view newRevision) {
  return diffRevisionTrees(git, TreeDiffOptions{contextSize, true, true}, oldRevision, newRevision);
}

Result<CommitDetail> compareRevisions(git::Git& git, std::int32_t contextSize, std::string_view firstRevision,
                                      std::string_view secondRevision) {
  Result<CommitTreeDiff> root =
      diffRevisionTrees(git, TreeDiffOptions{contextSize, true, false}, firstRevision, secondRevision);
  if (!root) return fail(root.error());
  std::string message = "Comparing " + std::string(firstRevision) + " and " + std::string(secondRevision);
  // A comparison has no single commit behind it, so the ref is null and the numbers are zero.
  return CommitDetail{std::move(message), {}, nullRef(), 0, 0, std::string(emptyAuthorText),
                      changedFiles(std::move(*root))};
}

}  // namespace kelvora::query
