/*
 * Reads or probes one loose reference file at a time. The read functions pass a built path and the
 * verdict on its names to readRefFile, which throws or decodes the start of the file. The probes
 * test the names first and report a refused one as not existing.
 */
#include "git/refs/ref_files.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/refs/ref_names.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

// `path` is already built from the unchecked name by now, but for a refused name it only goes into
// the error text.
Ref readRefFile(const std::string& path, bool accepted) {
  // A refused name must not reach the disk; it fails as a missing file would.
  if (!accepted) throw FatalError("can't open file " + path + ": No such file or directory");
  return refFromFileContent(readWholeFile(path, kRefFileCap));
}

}  // namespace

// substr stops at the end of short content, so 12 bytes reach refFromHex as 12, while 40 digits
// and a line feed reach it as the 40 digits.
Ref refFromFileContent(std::string_view content) { return refFromHex(content.substr(0, kRefHexDigits)); }

Ref readHead(std::string_view gitDir, std::string_view branch) {
  return readRefFile(headPath(gitDir, branch), isAcceptedRefName(branch));
}

Ref readTag(std::string_view gitDir, std::string_view tag) {
  return readRefFile(tagPath(gitDir, tag), isAcceptedRefName(tag));
}

Ref readRemote(std::string_view gitDir, std::string_view name) {
  return readRefFile(remotePath(gitDir, name), isAcceptedRefName(name));
}

Ref readRemoteBranch(std::string_view gitDir, std::string_view remote, std::string_view branch) {
  return readRefFile(remoteBranchPath(gitDir, remote, branch),
                     isAcceptedRefName(remote) && isAcceptedRefName(branch));
}

bool headFileExists(std::string_view gitDir, std::string_view branch) {
  // The order matters: && keeps fileExists from being called for a refused name.
  return isAcceptedRefName(branch) && fileExists(headPath(gitDir, branch));
}

bool tagFileExists(std::string_view gitDir, std::string_view tag) {
  return isAcceptedRefName(tag) && fileExists(tagPath(gitDir, tag));
}

bool remoteBranchFileExists(std::string_view gitDir, std::string_view remote, std::string_view branch) {
  return isAcceptedRefName(remote) && isAcceptedRefName(branch) &&
         fileExists(remoteBranchPath(gitDir, remote, branch));
}

}  // namespace kelvora::git
