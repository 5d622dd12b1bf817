/*
 * Lists loose reference files by name, opening each candidate only to leave out symbolic ones. A
 * walk through sub-folders serves heads, tags and the branches of one remote, and sorts its
 * result. A single-level scan of the remotes folder serves the remote names and the files lying
 * directly in it, in the order listFolder gives.
 */
#include "git/ref_listing.h"

#include <algorithm>

#include "git/file_system.h"
#include "git/git_dir_paths.h"
#include "git/ref_names.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSymbolicPrefix = "ref: ";

// Whether a listed file is symbolic; one that vanished meanwhile is not.
bool isSymbolicRefFile(const std::string& path) {
  try {
    std::optional<std::string> content = readFileIfExists(path);
    return content && isSymbolicRefContent(*content);
  } catch (const FatalError&) {
    return false;  // unreadable: listed, and reading it reports the error
  }
}

// Every reference file below `folder`, walked with an explicit stack.
std::vector<std::string> referenceFilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  // The empty string stands for `folder` itself, so the first round lists the top and later rounds
  // list what was pushed.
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
      if (!isNotDotEntry(entry.name)) continue;
      // Names stay relative to `folder`: file "x" found while `relative` is "feature" becomes
      // "feature/x", and a folder is pushed under the same kind of name.
      std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
      if (entry.isFolder) {
        pending.push_back(std::move(name));
      } else if (!isSymbolicRefFile(pathJoin(folder, name))) {
        names.push_back(std::move(name));
      }
    }
  }
  // The stack takes the folder pushed last first, so names are gathered in no useful order until
  // this sort.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> directEntries(std::string_view gitDir, bool folders) {
  std::string folder = remotesPath(gitDir);
  std::vector<std::string> names;
  for (FolderEntry& entry : listFolder(folder)) {
    if (!isNotDotEntry(entry.name) || entry.isFolder != folders) continue;
    // Only files are opened for this test; when folders are wanted, no content is read.
    if (!folders && isSymbolicRefFile(pathJoin(folder, entry.name))) continue;
    names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace

bool isSymbolicRefContent(std::string_view content) { return content.starts_with(kSymbolicPrefix); }

std::vector<std::string> headList(std::string_view gitDir) { return referenceFilesBelow(headsPath(gitDir)); }

std::vector<std::string> tagList(std::string_view gitDir) { return referenceFilesBelow(tagsPath(gitDir)); }

std::vector<std::string> remoteBranchList(std::string_view gitDir, std::string_view remote) {
  // Thrown before anything is listed; the path built here only fills the message.
  if (!isAcceptedRefName(remote)) throw FatalError("can't list folder " + remotePath(gitDir, remote));
  return referenceFilesBelow(remotePath(gitDir, remote));
}

std::vector<std::string> remoteList(std::string_view gitDir) { return directEntries(gitDir, true); }

std::vector<std::string> remoteRefFileList(std::string_view gitDir) { return directEntries(gitDir, false); }

}  // namespace kelvora::git
