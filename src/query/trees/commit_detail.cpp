/*
 * Reads one commit through a CommitReader and hands it to the tree diff, with its first parent or
 * the null ref as the old side. One entry point returns the nested tree without line diffs; the
 * other returns a flat change list together with the message, author and parent overviews. The
 * first step that fails ends the request with its text.
 */
#include "query/trees/commit_detail.h"

#include <string>
#include <utility>
#include <vector>

#include "git/repository/commit_reader.h"
#include "query/core/commit_queries.h"
#include "query/trees/tree_diff.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

// What a commit is compared with: its first parent, or no tree.
const Ref& baseOf(const git::CommitInfo& info) {
  // The result can refer into `info`, so the ReadCommit holding it must outlive the diff call. For
  // parents A and B it is A.
  return info.commitParents.empty() ? nullRef() : info.commitParents.front();
}

}  // namespace

Result<CommitTreeDiff> commitTreeDiff(git::Git& git, const Ref& commit) {
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> read = reader.read(commit);
  if (!read) return fail(std::string(msgCantFileCommit));
  return diffCommitTrees(reader, TreeDiffOptions{0, false}, baseOf(read->info), *read);
}

Result<CommitDetail> commitDetail(git::Git& git, std::int32_t contextSize, bool lineDiffs, const Ref& commit) {
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> read = reader.read(commit);
  if (!read) return fail(std::string(msgCantFindCommit));
  const git::CommitInfo& info = read->info;
  std::vector<CommitOverview> parents;
  parents.reserve(info.commitParents.size());
  for (const Ref& parent : info.commitParents) {
    // Every parent is looked up before the diff starts, so a merge whose second parent fails gives
    // an error although only the first parent is compared.
    Result<CommitOverview> overview = parentOverviewOf(reader, parent);
    if (!overview) return fail(overview.error());
    parents.push_back(std::move(*overview));
  }
  Result<std::vector<CommitTreeDiff>> changes =
      diffCommitChanges(reader, TreeDiffOptions{contextSize, lineDiffs}, baseOf(info), *read);
  if (!changes) return fail(changes.error());
  return CommitDetail{text::toValidUtf8(info.commitMessage),
                      std::move(parents),
                      read->ref,
                      info.commitAuthor.authorTimestamp,
                      info.commitAuthor.authorTimezone,
                      text::toValidUtf8(info.commitAuthor.authorName),
                      std::move(*changes)};
}

}  // namespace kelvora::query
