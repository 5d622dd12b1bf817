// One file of the working copy against the blob its tracked entry names.
// The file's content is what git would store for it (a regular file's
// bytes, a symlink's link text), hashed as a git blob first: an equal
// object name means an unchanged file, and the blob is never read. Only a
// changed file has its blob read, tested and diffed. Object names are kept
// in the repository's stat-keyed cache (git/index/stat_id_cache.h), so a file
// whose stamp has not changed since it was last hashed is not even read.
// A file above kStreamedHashSize is hashed as it is read, and only when its
// blob declares the same size (else it changed); only a changed one is then
// read whole, and never one above kMaxShownSize (it is listed without lines).
#pragma once

#include <cstdint>
#include <string>

#include "diff/diff_workspace.h"
#include "git/io/file_system.h"
#include "git/index/index_file.h"
#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/index/stat_id_cache.h"
#include "query/core/records.h"
#include "query/paths/working_dir_listing.h"

namespace kelvora::query {

// The object name git gives `content` as a blob: SHA-1 of "blob <size>\0" and the bytes.
Ref blobObjectName(std::string_view content);

// What reading one entry found.
enum class WorkingRead : unsigned char {
  Content,  // the file is there (and compared)
  Missing,  // gone since the listing
  Folder,   // a folder now stands there
  Large,    // a regular file above the size asked for, not read
  Special,  // a FIFO, socket or device: never read
};

// A regular file that readWorkingEntry left unread, open for reading.
struct UnreadFile {
  Fd fd;
  std::uint64_t size = 0;
};

// Reads `name` inside `folder` into `content` (reused across calls) and its
// stamp: a regular file opened without following a symlink and without
// blocking, or a symlink's link text; a regular file above `wholeUpTo`
// bytes is left in `large`, unread. Throws FatalError naming `shownPath`
// when it cannot be read.
WorkingRead readWorkingEntry(int folder, const std::string& name, const std::string& shownPath, std::string& content,
                             git::FileStamp& stamp, std::uint64_t wholeUpTo, UnreadFile& large);

// Files above this many bytes are hashed a chunk at a time, not read whole.
inline constexpr std::uint64_t kStreamedHashSize = std::uint64_t{8} << 20;

// The element of a working file whose content is `content` against the
// tracked blob `ref`: NeutralElement when the content hashes to `ref`, when
// the blob is unreadable or when the line diff is empty; else
// ModifyBinaryElement when the working file's first 8192 bytes hold a zero
// byte, else ModifyElement with the line diff (blob old, file new).
CommitTreeDiff compareWorkingFile(git::Git& git, std::string name, const Ref& ref, std::string_view content,
                                  std::int32_t contextSize, diff::DiffWorkspace& workspace);

// Compares tracked files one after another; one per thread, reusing its buffers.
class WorkingFileComparer {
 public:
  // `startNanos`: the wall clock before any file was read (for the racy rule).
  WorkingFileComparer(git::Git& git, std::int32_t contextSize, std::int64_t startNanos)
      : git_(git), contextSize_(contextSize), startNanos_(startNanos) {}

  // Compares `name` inside `folder` (at `path` on disk) with the blob `ref`;
  // `element` gets what compareWorkingFile answers, named `shownName`, when
  // the answer is Content. `remembered` (may be null) holds the folder's
  // names from the last look, `indexed` (may be null) git's index entries
  // of the folder; the name of what was found goes to `seen`.
  WorkingRead compare(int folder, const std::string& name, const std::string& path, std::string shownName,
                      const Ref& ref, const git::FolderIds* remembered, const git::IndexFolder* indexed,
                      git::FolderIdsBuilder& seen, CommitTreeDiff& element);

 private:
  // compare for a file above kStreamedHashSize, left unread in `large`.
  WorkingRead compareLarge(const std::string& name, const std::string& path, std::string shownName, const Ref& ref,
                           const git::FileStamp& stamp, UnreadFile& large, git::FolderIdsBuilder& seen,
                           CommitTreeDiff& element);

  git::Git& git_;
  std::int32_t contextSize_;
  std::int64_t startNanos_;
  std::string content_;
  diff::DiffWorkspace workspace_;
};

}  // namespace kelvora::query
