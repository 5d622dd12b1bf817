#include "query/file_history.h"

#include <utility>

#include "text/utf8.h"

namespace kelvora::query {

CommitPath commitPathOf(const Ref& commit, const git::CommitInfo& info) {
  return CommitPath{commit,
                    info.commitParents,
                    text::toValidUtf8(info.commitMessage),
                    info.commitAuthor.authorTimestamp,
                    info.commitAuthor.authorTimezone,
                    text::toValidUtf8(info.commitAuthor.authorName)};
}

VersionRun walkVersionRun(const git::CommitReader& commits, const RequestPath& path, PathInCommit start,
                          std::vector<CommitPath>* visited) {
  VersionRun run{std::move(start), std::nullopt};
  for (;;) {
    if (visited != nullptr) visited->push_back(commitPathOf(run.origin.read.ref, run.origin.read.info));
    if (run.origin.read.info.commitParents.empty()) return run;
    PathInCommit parent = locatePath(commits, run.origin.read.info.commitParents.front(), path, &run.origin);
    if (!parent.found() || parent.entry() != run.origin.entry()) {
      run.below = std::move(parent);
      return run;
    }
    run.origin = std::move(parent);
  }
}

Result<FileHistoryResult> fileHistory(git::Git& git, const RequestPath& path, const Ref& blob, const Ref& commit) {
  FileHistoryResult out;
  const git::CommitReader commits(git);
  PathInCommit start = locatePath(commits, commit, path);
  if (!start.found() || start.entry() != blob) return out;
  VersionRun run = walkVersionRun(commits, path, std::move(start), &out.historyPath);
  out.originRef = run.origin.read.ref;
  out.originCommit = std::move(run.origin.read.info);
  return out;
}

}  // namespace kelvora::query
