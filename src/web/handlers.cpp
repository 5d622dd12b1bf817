/*
 * Answers the query routes: a handler turns its strings into refs, revisions or paths, runs its
 * query on the repository and serialises the outcome. Where the whole result is the answer, it
 * goes straight to resultToValue(), errors included; a handler that sends only a part of it, or
 * changes it first, tests isError() itself. The handlers keep no state between calls and work from
 * the Kelvora they are given.
 */
#include "web/handlers.h"

#include "git/object/ref.h"
#include "query/history/blame_query.h"
#include "query/core/branch_list.h"
#include "query/trees/commit_detail.h"
#include "query/core/commit_queries.h"
#include "query/trees/file_comparison.h"
#include "query/history/parent_file.h"
#include "query/trees/revision_comparison.h"
#include "query/trees/tree_diff_elements.h"
#include "query/worktree/working_dir_diff.h"
#include "web/json_reply.h"
#include "web/path_pieces.h"

namespace kelvora::web {
namespace {

// The working copy for the token, else the file in that revision.
query::FileRef fileSide(const std::string& revision, std::string path) {
  // Only the exact token selects the working copy here; the label that namesWorkingCopy() also
  // accepts is taken as a revision.
  if (revision == workingDirName) return query::LocalRef{std::move(path)};
  return query::RepoRef{revision, std::move(path)};
}

// Lines of context around each change of the commit and comparison views.
constexpr std::int32_t kContextLines = 3;

// The working copy, by the request token or by the label the page shows for
// it: it names no commit, so the commit routes answer as for a missing one.
bool namesWorkingCopy(const std::string& commit) {
  return commit == workingDirName || commit == query::workingDirectoryMessage;
}

}  // namespace

std::string getCommitOverviewR(const Kelvora& app, const std::string& commit) {
  // Tested before refFromHex(), because neither name of the working copy is a hash.
  if (namesWorkingCopy(commit)) return errorToValue(query::msgCantFindCommit);
  // Unlike getCommitR(), this asks with 0 context lines and false for the line diffs, and sends
  // only the list of changes instead of the whole detail.
  query::Result<query::CommitDetail> detail = query::commitDetail(*app.repository, 0, false, git::refFromHex(commit));
  if (detail.isError()) return errorToValue(detail.error());
  return commitTreeDiffListToValue(detail->detailChanges);
}

std::string getCommitR(const Kelvora& app, const std::string& commit) {
  return resultToValue(query::commitDetail(*app.repository, kContextLines, true, git::refFromHex(commit)));
}

std::string getCommitTreeR(const Kelvora& app, const std::string& commit) {
  return resultToValue(query::commitTreeDiff(*app.repository, git::refFromHex(commit)));
}

std::string getCommitListR(const Kelvora& app, std::int32_t count, const std::string& commit) {
  if (count <= 0) return commitOverviewListToValue({});
  return resultToValue(query::commitList(*app.repository, count, git::refFromHex(commit)));
}

std::string getBranchesR(const Kelvora& app) { return remoteBranchesListToValue(query::branchList(*app.repository)); }

std::string getBranchComparisonR(const Kelvora& app, const std::string& source, const std::string& destination) {
  git::Git& repository = *app.repository;
  // Compares the texts, not the commits they name: two different names for one commit go on to the
  // query. It also catches the working copy given on both sides, so below this line at most one
  // side is the working copy.
  if (source == destination) return errorToValue("Source is identical to destination");
  // Here the working copy is the new side, so the changes already lead from source to destination
  // and need no inverting.
  if (destination == workingDirName) {
    return resultToValue(
        query::revisionVsWorkingDir(repository, app.workingCopy, app.ignoreRules, kContextLines, source));
  }
  if (source == workingDirName) {
    // The working copy is the old side: the comparison against the
    // destination, every change seen from the other side.
    query::Result<git::Ref> base = query::resolveRevision(repository, destination);
    // workingDirDiff() is given a ref, not a name, so a destination that does not resolve ends the
    // request here with the resolver's error.
    if (base.isError()) return errorToValue(base.error());
    query::Result<query::CommitDetail> detail =
        query::workingDirDiff(repository, app.workingCopy, app.ignoreRules, kContextLines, *base);
    if (detail.isError()) return errorToValue(detail.error());
    // Each change is inverted and put back in its own place, so the order of the files stays. A
    // file that exists only in the working copy, added as seen from the destination, comes out as
    // deleted.
    for (query::CommitTreeDiff& change : detail->detailChanges) change = query::invertTreeDiff(std::move(change));
    return commitDetailToValue(*detail);
  }
  return resultToValue(query::compareRevisions(repository, kContextLines, source, destination));
}

std::string getBlameR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path) {
  // The message repeats the text that was asked for, where getCommitOverviewR() answers with a
  // fixed one.
  if (namesWorkingCopy(commit)) return errorToValue("Can't find commit (" + commit + ")");
  return resultToValue(query::blameFile(*app.repository, commit, joinPathPieces(path)));
}

// The commit piece decides the kind of reference: workingDirName gives a LocalRef, other text a
// RepoRef, and the query takes either.
std::string getFileParentR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path) {
  return resultToValue(
      query::findParentFile(*app.repository, app.workingCopy, fileSide(commit, joinPathPieces(path))));
}

// Each side is chosen on its own, so either one or both may be the working copy. The first path is
// used as it came, being a single piece; only the second has to be joined.
std::string getFileComparisonR(const Kelvora& app, const std::string& firstRevision, const std::string& firstPath,
                               const std::string& secondRevision, const std::vector<std::string>& secondPath) {
  return resultToValue(query::compareFiles(*app.repository, app.workingCopy, fileSide(firstRevision, firstPath),
                                           fileSide(secondRevision, joinPathPieces(secondPath))));
}

}  // namespace kelvora::web
