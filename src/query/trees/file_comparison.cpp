/*
 * Brings two files, each from a revision or from the working copy, into one decoded form and diffs
 * their lines. loadSide picks the source by the alternative its FileRef holds and passes a failed
 * lookup on as an error text. compareFiles loads the old side completely before the new one, so
 * the old side's error is the one reported when both would fail.
 */
#include "query/trees/file_comparison.h"

#include "diff/line_diff.h"
#include "query/core/binary_content.h"
#include "query/core/commit_queries.h"
#include "query/paths/file_content.h"
#include "query/paths/request_path.h"

namespace kelvora::query {
namespace {

struct LoadedSide {
  std::string text;  // decoded
  Ref commit;        // the null ref for the working copy
  bool binary = false;
  std::string shown;  // the path as the texts show it
};

LoadedSide loaded(std::string bytes, const Ref& commit, std::string shown) {
  // The test needs the raw bytes, so it must run before the next line moves them into
  // decodedContent.
  bool binary = isBinaryContent(bytes);
  return LoadedSide{decodedContent(std::move(bytes)), commit, binary, std::move(shown)};
}

Result<LoadedSide> loadSide(git::Git& git, const std::string& workingCopy, const FileRef& side) {
  if (const auto* local = std::get_if<LocalRef>(&side)) {
    // A submodule path ends here with its text as the error, before the path is read as a file.
    if (auto submodule = workingSubmoduleText(git, requestPath(local->localRefPath))) return fail(*submodule);
    Result<std::string> bytes = readWorkingCopyPath(workingCopy, local->localRefPath);
    if (!bytes) return fail(bytes.error());
    return loaded(std::move(*bytes), nullRef(), shownPath(requestPath(local->localRefPath)));
  }
  // Reached only when `side` holds no LocalRef; std::get would throw std::bad_variant_access for
  // any alternative other than RepoRef.
  const auto& repo = std::get<RepoRef>(side);
  Result<Ref> revision = resolveRevision(git, repo.repoRefRevision);
  if (!revision) return fail(revision.error());
  const RequestPath path = requestPath(repo.repoRefPath);
  Result<CommittedFile> file = readCommittedFile(git::CommitReader(git), *revision, path);
  if (!file) return fail(file.error());
  return loaded(std::move(file->bytes), file->lookup.read.ref, shownPath(path));
}

}  // namespace

Result<FileComparison> compareFiles(git::Git& git, const std::string& workingCopy, const FileRef& orig,
                                    const FileRef& dest) {
  Result<LoadedSide> first = loadSide(git, workingCopy, orig);
  if (!first) return fail(first.error());
  Result<LoadedSide> second = loadSide(git, workingCopy, dest);
  if (!second) return fail(second.error());
  // Binary on either side, as git decides: no lines to compare.
  if (first->binary || second->binary) return fail(binaryFilesDifferText(first->shown, second->shown));
  // The diff is made before the texts are moved into the result, since a moved-from string no
  // longer has a dependable content to compare.
  std::vector<diff::DiffCommand> diff = diff::diffTextLines(first->text, second->text);
  return FileComparison{std::move(first->text), first->commit, std::move(second->text), second->commit,
                        std::move(diff)};
}

std::string binaryFilesDifferText(std::string_view orig, std::string_view dest) {
  return "Binary files " + std::string(orig) + " and " + std::string(dest) + " differ";
}

}  // namespace kelvora::query
