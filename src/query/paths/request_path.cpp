/*
 * Splits a path into names with their spellings and reads the working-copy file they lead to.
 * readWorkingCopyPath first refuses a path that leaves the working copy, then opens one folder
 * after another from the root's descriptor, and at the end tries the spellings of the last name.
 * Content over the size or line limit comes back as a failed Result, while a path that cannot be
 * followed throws FatalError.
 */
#include "query/paths/request_path.h"

#include <cerrno>
#include <cstring>

#include "git/io/file_system.h"
#include "query/core/records.h"
#include "query/core/shown_size.h"
#include "query/paths/working_dir_listing.h"
#include "query/paths/working_file.h"
#include "text/fatal_error.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

constexpr char kSeparator = '/';

// Runs of separators give no empty names: "/a//b/" yields "a" and "b". The views point into
// `path`, which must outlive them.
std::vector<std::string_view> splitNames(std::string_view path) {
  std::vector<std::string_view> names;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == kSeparator) ++i;
    size_t start = i;
    while (i < path.size() && path[i] != kSeparator) ++i;
    if (i > start) names.push_back(path.substr(start, i - start));
  }
  return names;
}

[[noreturn]] void cannotRead(const std::string& shownPath, int error) {
  throw FatalError("can't read working-copy file " + shownPath + ": " + std::strerror(error));
}

// The folder that the first spelling naming anything names inside `parent`.
Fd openFolderNamed(int parent, const NameSpellings& name, const std::string& shownPath) {
  for (const std::string& spelling : name) {
    DiskKind kind = DiskKind::Missing;
    Fd folder = openFolderAt(parent, spelling, shownPath, kind);
    if (folder) return folder;
    // Only a missing name moves on to the next spelling; a file or link under this one ends the
    // search.
    if (kind != DiskKind::Missing) cannotRead(shownPath, ENOTDIR);
  }
  cannotRead(shownPath, ENOENT);
}

}  // namespace

RequestPath requestPath(std::string_view path) {
  RequestPath out;
  for (std::string_view name : splitNames(path)) out.push_back(text::nameCandidates(name));
  return out;
}

std::string shownPath(const RequestPath& path) {
  std::string out;
  for (const NameSpellings& name : path) out += prependSlash(text::nameText(name.front()));
  return out;
}

bool leavesWorkingCopy(std::string_view path) {
  // Names reach the system as C strings, which would end at the NUL and open a different name.
  if (path.find('\0') != std::string_view::npos) return true;
  if (!path.empty() && path.front() == kSeparator) return true;
  for (std::string_view name : splitNames(path)) {
    // Only a whole name counts: "a..b" passes.
    if (name == "..") return true;
  }
  return false;
}

Result<std::string> readWorkingCopyPath(const std::string& workingCopy, std::string_view path) {
  const std::string shown(path);
  if (leavesWorkingCopy(path)) throw FatalError("path leaves the working copy: " + shown);
  const RequestPath names = requestPath(path);
  // Separators alone were refused above as absolute, so only the empty path gets here; it stands
  // for the root folder.
  if (names.empty()) cannotRead(shown, EISDIR);
  Fd folder = openRoot(workingCopy);
  // The assignment closes the parent only after the child has been opened from it. A single name
  // skips the loop and is read from the root.
  for (size_t k = 0; k + 1 < names.size(); ++k) folder = openFolderNamed(folder.get(), names[k], shown);
  std::string content;
  git::FileStamp stamp;
  UnreadFile large;
  for (const std::string& spelling : names.back()) {
    switch (readWorkingEntry(folder.get(), spelling, shown, content, stamp, kMaxShownSize, large)) {
      case WorkingRead::Content:
        if (hasTooManyLines(content)) return fail(tooLargeText(shownPath(names), content.size()));
        return content;
      case WorkingRead::Large:
        return fail(tooLargeText(shownPath(names), large.size));
      case WorkingRead::Folder:
        // cannotRead never returns, so this case does not run into the next.
        cannotRead(shown, EISDIR);
      case WorkingRead::Special:
        cannotRead(shown, EINVAL);
      case WorkingRead::Missing:
        break;
    }
  }
  cannotRead(shown, ENOENT);
}

}  // namespace kelvora::query
