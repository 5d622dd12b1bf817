/*
 * Collects the loose reference files of a folder as records of name and content, reading each file
 * once. A walk through sub-folders serves heads, tags and the branches of one remote; a
 * single-level scan serves the remotes folder itself. namesOf and refsOf then reduce the same
 * records to names or to names with Refs, so both kinds of listing apply the same filters.
 */
#include "git/refs/ref_listing.h"

#include <algorithm>
#include <optional>

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/refs/ref_files.h"
#include "git/refs/ref_names.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSymbolicPrefix = "ref: ";

// A listed reference file and its content.
struct RefFile {
  std::string name;
  // Left empty for the folder records of remotesEntries, which therefore may go to namesOf but not
  // to refsOf.
  std::string content;
};

// The content of a reference file, absent when it is no reference: not a
// regular file (or gone meanwhile), or symbolic.
std::optional<std::string> referenceContent(const std::string& path) {
  std::optional<std::string> content = readRegularFile(path, kRefFileCap);
  // Tested on the bytes that are later decoded, so a file rewritten during the listing cannot pass
  // this test with one content and yield a Ref from another.
  if (content && isSymbolicRefContent(*content)) return std::nullopt;
  return content;
}

// Every reference file below `folder`, walked with an explicit stack, sorted by name.
std::vector<RefFile> referenceFilesBelow(const std::string& folder) {
  std::vector<RefFile> files;
  // The empty string stands for `folder` itself, so the walk starts there.
  std::vector<std::string> pending{""};  // relative sub-folders still to list
  bool top = true;
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    std::string path = pathJoin(folder, relative);
    // The listed folder itself must exist; a sub-folder that vanished meanwhile is empty.
    std::vector<FolderEntry> entries = top ? listFolder(path) : listFolderIfExists(path);
    top = false;
    for (FolderEntry& entry : entries) {
      // Comes before the folder test, so it also keeps the walk out of folders that are symlinks
      // or bear a lock name.
      if (!isNotDotEntry(entry.name) || isLockName(entry.name) || entry.isSymlink) continue;
      // File "x" found while `relative` is "feature" becomes "feature/x", the name callers see.
      std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
      if (entry.isFolder) {
        pending.push_back(std::move(name));
      } else if (auto content = referenceContent(pathJoin(folder, name))) {
        files.push_back({std::move(name), std::move(*content)});
      }
    }
  }
  // Files of a folder are gathered before those of its sub-folders, and the folder pushed last is
  // walked first, so name order comes only from this sort.
  std::sort(files.begin(), files.end(), [](const RefFile& a, const RefFile& b) { return a.name < b.name; });
  return files;
}

// The files directly in refs/remotes, or its real folders.
std::vector<RefFile> remotesEntries(std::string_view gitDir, bool folders) {
  std::string folder = remotesPath(gitDir);
  std::vector<RefFile> found;
  for (FolderEntry& entry : listFolder(folder)) {
    if (!isNotDotEntry(entry.name) || isLockName(entry.name) || entry.isSymlink || entry.isFolder != folders) continue;
    if (folders) {
      // A remote is listed by its folder alone, even when that folder holds no reference file.
      found.push_back({std::move(entry.name), {}});
    } else if (auto content = referenceContent(pathJoin(folder, entry.name))) {
      found.push_back({std::move(entry.name), std::move(*content)});
    }
  }
  return found;
}

// Hands its argument back so that the check can sit inside the path expression, where it must pass
// before the path is built and listed.
std::string_view checkedRemote(std::string_view gitDir, std::string_view remote) {
  if (!isAcceptedRefName(remote)) throw FatalError("can't list folder " + remotePath(gitDir, remote));
  return remote;
}

std::vector<std::string> namesOf(std::vector<RefFile> files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (RefFile& file : files) names.push_back(std::move(file.name));
  return names;
}

// One file whose start does not decode makes the whole listing throw, whereas namesOf would still
// list that file by name.
std::vector<LooseRef> refsOf(std::vector<RefFile> files) {
  std::vector<LooseRef> refs;
  refs.reserve(files.size());
  for (RefFile& file : files) refs.push_back({std::move(file.name), refFromFileContent(file.content)});
  return refs;
}

}  // namespace

bool isSymbolicRefContent(std::string_view content) { return content.starts_with(kSymbolicPrefix); }

std::vector<std::string> headList(std::string_view gitDir) { return namesOf(referenceFilesBelow(headsPath(gitDir))); }

std::vector<std::string> tagList(std::string_view gitDir) { return namesOf(referenceFilesBelow(tagsPath(gitDir))); }

std::vector<std::string> remoteBranchList(std::string_view gitDir, std::string_view remote) {
  return namesOf(referenceFilesBelow(remotePath(gitDir, checkedRemote(gitDir, remote))));
}

std::vector<std::string> remoteList(std::string_view gitDir) { return namesOf(remotesEntries(gitDir, true)); }

std::vector<std::string> remoteRefFileList(std::string_view gitDir) { return namesOf(remotesEntries(gitDir, false)); }

std::vector<LooseRef> headRefs(std::string_view gitDir) { return refsOf(referenceFilesBelow(headsPath(gitDir))); }

std::vector<LooseRef> tagRefs(std::string_view gitDir) { return refsOf(referenceFilesBelow(tagsPath(gitDir))); }

std::vector<LooseRef> remoteBranchRefs(std::string_view gitDir, std::string_view remote) {
  return refsOf(referenceFilesBelow(remotePath(gitDir, checkedRemote(gitDir, remote))));
}

// Passes false to get files: the folder records carry no content to decode.
std::vector<LooseRef> remoteFileRefs(std::string_view gitDir) { return refsOf(remotesEntries(gitDir, false)); }

}  // namespace kelvora::git
