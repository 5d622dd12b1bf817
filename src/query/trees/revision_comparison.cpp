/*
 * Resolves two revision expressions and gives them to the tree diff, with line diffs on.
 * diffRevisionPair does the shared resolving and reading, then calls the function it is handed,
 * which picks the nested tree or the flat change list. compareRevisions puts that list into a
 * CommitDetail whose commit fields are fixed fillers, since no single commit stands behind it.
 */
#include "query/trees/revision_comparison.h"

#include <string>
#include <utility>

#include "git/repository/commit_reader.h"
#include "query/core/commit_queries.h"
#include "query/trees/tree_diff.h"

namespace kelvora::query {
namespace {

// The two revisions resolved, the new one read as a commit, then `diff` of
// them; the first error met otherwise.
template <class Diff>
auto diffRevisionPair(git::Git& git, std::string_view oldRevision, std::string_view newRevision, Diff diff)
    -> decltype(diff(std::declval<const git::CommitReader&>(), Ref(), std::declval<const git::ReadCommit&>())) {
  Result<Ref> oldRef = resolveRevision(git, oldRevision);
  if (!oldRef) return fail(oldRef.error());
  Result<Ref> newRef = resolveRevision(git, newRevision);
  if (!newRef) return fail(newRef.error());
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(*newRef);
  if (!commit) return fail(std::string(msgCantFileCommit));
  // The old ref is passed on unread: the tree diff reads it as the parent, after the new commit's
  // tree, and fails with msgCantFileParentCommit when that read gives nothing.
  return diff(reader, *oldRef, *commit);
}

}  // namespace

Result<CommitTreeDiff> diffRevisions(git::Git& git, std::int32_t contextSize, std::string_view oldRevision,
                                     std::string_view newRevision) {
  TreeDiffOptions options{contextSize, true};
  return diffRevisionPair(git, oldRevision, newRevision, [&](const git::CommitReader& reader, const Ref& old,
                                                             const git::ReadCommit& commit) {
    // `options` is captured by reference, which holds because diffRevisionPair calls this before
    // it returns.
    return diffCommitTrees(reader, options, old, commit);
  });
}

Result<CommitDetail> compareRevisions(git::Git& git, std::int32_t contextSize, std::string_view firstRevision,
                                      std::string_view secondRevision) {
  TreeDiffOptions options{contextSize, true};
  Result<std::vector<CommitTreeDiff>> changes = diffRevisionPair(
      git, firstRevision, secondRevision,
      [&](const git::CommitReader& reader, const Ref& old, const git::ReadCommit& commit) {
        return diffCommitChanges(reader, options, old, commit);
      });
  if (!changes) return fail(changes.error());
  // Built from the expressions as the caller gave them, not from the resolved refs: "v1" and "v2"
  // give "Comparing v1 and v2".
  std::string message = "Comparing " + std::string(firstRevision) + " and " + std::string(secondRevision);
  return CommitDetail{std::move(message), {}, nullRef(), 0, 0, std::string(emptyAuthorText),
                      std::move(*changes)};
}

}  // namespace kelvora::query
