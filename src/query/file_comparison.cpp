/*
 * Loads each side of a comparison, from the working copy or from a revision, into the same pair of
 * decoded text and commit ref, then diffs the two texts by line. The old side loads first and a
 * failure ends the comparison, so its error hides one in the new side.
 */
#include "query/file_comparison.h"

#include "diff/line_diff.h"
#include "query/commit_queries.h"
#include "query/file_content.h"
#include "query/request_path.h"

namespace kelvora::query {
namespace {

struct LoadedSide {
  std::string text;  // decoded
  Ref commit;        // the null ref for the working copy
};

Result<LoadedSide> loadSide(git::Git& git, const std::string& workingCopy, const FileRef& side) {
  if (const auto* local = std::get_if<LocalRef>(&side)) {
    return LoadedSide{decodedContent(readWorkingCopyPath(workingCopy, local->localRefPath)), nullRef()};
  }
  const auto& repo = std::get<RepoRef>(side);
  Result<Ref> revision = resolveRevision(git, repo.repoRefRevision);
  if (!revision) return fail(revision.error());
  Result<CommittedFile> file = readCommittedFile(git::CommitReader(git), *revision, requestPath(repo.repoRefPath));
  if (!file) return fail(file.error());
  // The ref is that of the commit the lookup read, not the one the revision resolved to.
  return LoadedSide{decodedContent(std::move(file->bytes)), file->lookup.read.ref};
}

}  // namespace

Result<FileComparison> compareFiles(git::Git& git, const std::string& workingCopy, const FileRef& orig,
                                    const FileRef& dest) {
  Result<LoadedSide> first = loadSide(git, workingCopy, orig);
  if (!first) return fail(first.error());
  Result<LoadedSide> second = loadSide(git, workingCopy, dest);
  if (!second) return fail(second.error());
  // Must come before the return below, which moves both texts out.
  std::vector<diff::DiffCommand> diff = diff::diffTextLines(first->text, second->text);
  return FileComparison{std::move(first->text), first->commit, std::move(second->text), second->commit,
                        std::move(diff)};
}

}  // namespace kelvora::query
