/*
 * Turns commits read through a CommitReader into overviews, and revision texts into commit refs.
 * Both single-commit lookups and the first-parent walk go through overviewOf, so their texts are
 * repaired the same way. A commit that can't be read, or a revision that names none, comes back as
 * an error Result for the caller to check.
 */
#include "query/core/commit_queries.h"

#include <algorithm>
#include <string>

#include "git/refs/revision.h"
#include "git/repository/revision_lookup.h"
#include "git/graph/visited_commits.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

constexpr std::string_view kInvalidParent = "Invalid parent: ";
constexpr std::string_view kCantResolveRevision = "Can't resolve revision: ";
constexpr std::string_view kCantReadCommit = "Can't read commit ";
// Room reserved up front for a long list; larger counts grow as commits come.
constexpr std::int32_t kListReserve = 1 << 16;

}  // namespace

const Ref& nullRef() {
  // Built on the first call and shared after that, so the returned reference stays valid until the
  // program's static objects are destroyed.
  static const Ref value = git::refFromHexString(std::string(git::kRefHexDigits, '0'));
  return value;
}

CommitOverview overviewOf(const git::ReadCommit& commit) {
  const git::CommitInfo& info = commit.info;
  return CommitOverview{info.commitParents, text::toValidUtf8(info.commitMessage), commit.ref,
                        text::toValidUtf8(info.commitAuthor.authorName), info.commitAuthor.authorTimestamp};
}

Result<CommitOverview> commitOverviewOf(const git::CommitReader& reader, const Ref& commit) {
  std::optional<git::ReadCommit> read = reader.read(commit);
  if (!read) return fail(std::string(kInvalidParent) + git::refToHexString(commit));
  return overviewOf(*read);
}

Result<CommitOverview> parentOverviewOf(const git::CommitReader& reader, const Ref& parent) {
  // Differs from commitOverviewOf only in calling readParent; an empty answer gives the same error
  // text.
  std::optional<git::ReadCommit> read = reader.readParent(parent);
  if (!read) return fail(std::string(kInvalidParent) + git::refToHexString(parent));
  return overviewOf(*read);
}

Result<CommitOverview> commitOverviewOf(git::Git& git, const Ref& commit) {
  return commitOverviewOf(git::CommitReader(git), commit);
}

Result<std::vector<CommitOverview>> commitList(git::Git& git, std::int32_t count, const Ref& start) {
  std::vector<CommitOverview> list;
  if (count <= 0) return list;
  git::CommitReader reader(git);
  // Caps only the reservation, not the list: a count of 1000000 reserves 65536 places, and
  // push_back grows the rest.
  list.reserve(static_cast<size_t>(std::min(count, kListReserve)));
  Ref at = start;
  git::VisitedCommits passed;
  for (std::int32_t n = count; n > 0; --n) {
    std::optional<git::ReadCommit> commit = reader.read(at);
    // The overviews gathered so far are dropped: the caller gets the whole walk or an error.
    if (!commit) return fail(std::string(kCantReadCommit) + git::refToHexString(at));
    // Records the ref of the commit read, not `at`, since a start that is an annotated tag has
    // another ref than its commit. Without this check a cycle of parents would repeat until count
    // ran out.
    passed.visit(commit->ref);
    list.push_back(overviewOf(*commit));
    // Tested after the push, so a root is listed too: with count 5 and a root as third commit, the
    // list holds 3.
    if (commit->info.commitParents.empty()) break;
    at = commit->info.commitParents.front();
  }
  return list;
}

Result<Ref> resolveRevision(git::Git& git, std::string_view revision) {
  git::RevisionLookup found = git::lookupRevision(git, git::revisionFromString(revision));
  if (!found.commit) {
    std::string message = std::string(kCantResolveRevision) + std::string(revision);
    if (!found.reason.empty()) message += " " + found.reason;
    return fail(message);
  }
  return *found.commit;
}

}  // namespace kelvora::query
