/*
 * Settles whether a working-copy entry still holds the blob its tracked ref names, and builds the
 * diff element that says so. WorkingFileComparer::compare tries the stamp first, then gets the
 * bytes through readWorkingEntry and hashes them; only a differing hash leads to changedFile,
 * which reads the blob and diffs. An entry over the size limit comes back as an open descriptor
 * instead of bytes and goes on to compareLarge. The content buffer and diff workspace live on
 * between calls, so one comparer must not serve two threads at once.
 */
#include "query/paths/working_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diff/refined_diff.h"
#include "git/repository/object_size.h"
#include "git/repository/read_object.h"
#include "query/core/binary_content.h"
#include "query/core/shown_size.h"
#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kHashChunk = 1024 * 1024;

[[noreturn]] void failOn(const std::string& path, int error) {
  throw FatalError("can't read file " + path + ": " + std::strerror(error));
}

// The whole content of the open regular file; its size is only a hint.
void readAll(int fd, size_t hint, const std::string& shownPath, std::string& content) {
  // The byte beyond the hint lets a file of unchanged size reach its end without growing the
  // buffer: with a hint of 100, one read can fill 100 of 101 bytes and the next, asking for 1,
  // returns 0.
  content.resize(hint + 1);
  size_t used = 0;
  for (;;) {
    // A full buffer has to grow before the read, because asking for zero bytes also returns 0 and
    // would pass for the end of the file. It at least doubles and gains at least 64 KiB: 101 bytes
    // become 65637.
    if (used == content.size()) content.resize(content.size() + std::max(content.size(), kReadChunk));
    ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      failOn(shownPath, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
}

// Reached when the open reported ELOOP. Each call here looks the name up again, so the entry may
// have been removed or replaced in between, which is why Missing and Folder are possible answers
// again.
WorkingRead readLink(int folder, const std::string& name, const std::string& shownPath, std::string& content,
                     git::FileStamp& stamp, std::uint64_t wholeUpTo, UnreadFile& large) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return WorkingRead::Missing;
    failOn(shownPath, errno);
  }
  if (S_ISDIR(st.st_mode)) return WorkingRead::Folder;
  stamp = git::stampOf(st);
  // readlinkat cuts a long text without an error, so only a result shorter than the buffer is
  // known to be complete. A 10-byte link gets 11 bytes and returns 10; one that has grown to 15
  // fills all 11, and the loop retries with 22.
  content.resize(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    ssize_t n = ::readlinkat(folder, name.c_str(), content.data(), content.size());
    if (n < 0) {
      if (errno == ENOENT) return WorkingRead::Missing;
      if (errno == EINVAL) break;  // no longer a symlink: read it as a file below
      failOn(shownPath, errno);
    }
    if (static_cast<size_t>(n) < content.size()) {
      content.resize(static_cast<size_t>(n));
      return WorkingRead::Content;
    }
    content.resize(content.size() * 2);  // the link grew meanwhile
  }
  // The entry is opened from the start again, so the stamp of a regular file found there replaces
  // the link's stamp taken above.
  return readWorkingEntry(folder, name, shownPath, content, stamp, wholeUpTo, large);
}

// The blob name of the open file's `size` bytes, read a chunk at a time;
// absent when the file no longer holds exactly that many.
std::optional<Ref> streamedBlobName(const UnreadFile& file, const std::string& shownPath) {
  git::Sha1 sha;
  // The header fixes the size before any byte is read, so the hash is right only if exactly that
  // many bytes follow. Growth is caught inside the loop, a shorter file by the check after it.
  std::string header = "blob " + std::to_string(file.size);
  header.push_back('\0');
  sha.update(header);
  std::string chunk(kHashChunk, '\0');
  std::uint64_t left = file.size;
  for (;;) {
    ssize_t n = ::read(file.fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failOn(shownPath, errno);
    }
    if (n == 0) break;
    // Testing before subtracting also keeps the unsigned `left` from wrapping round.
    if (static_cast<std::uint64_t>(n) > left) return std::nullopt;
    left -= static_cast<std::uint64_t>(n);
    sha.update(std::string_view(chunk.data(), static_cast<size_t>(n)));
  }
  if (left != 0) return std::nullopt;
  return sha.finish();
}

// A file whose content does not hash to its blob's name.
CommitTreeDiff changedFile(git::Git& git, std::string name, const Ref& ref, std::string_view content,
                           std::int32_t contextSize, diff::DiffWorkspace& workspace) {
  // The size question comes before readBlob, so a blob reported as oversized is not loaded here.
  if (auto size = oversizeOf(git, ref)) return makeTooLargeElement(std::move(name), ref, *size);
  std::optional<std::string> blob = git::readBlob(git, ref);
  // Equal bytes can still arrive from compareLarge, which comes here without a hash when the sizes
  // disagreed or the file changed length while it was being hashed.
  if (!blob || *blob == content) return makeNeutralElement(std::move(name), ref);
  // Binary on either side, as git decides.
  if (isBinaryContent(content) || isBinaryContent(*blob)) return makeModifyBinaryElement(std::move(name), ref);
  // Line counts are tested only once both sides are known to be text, and before the diff, whose
  // cost they bound. The size shown is that of the side that went over.
  if (hasTooManyLines(content)) return makeTooLargeElement(std::move(name), ref, content.size());
  if (hasTooManyLines(*blob)) return makeTooLargeElement(std::move(name), ref, blob->size());
  std::vector<diff::DiffWithContext> lines = diff::refinedDiff(contextSize, *blob, content, workspace);
  if (lines.empty()) return makeNeutralElement(std::move(name), ref);
  return makeModifyElement(std::move(name), ref, std::move(lines));
}

}  // namespace

Ref blobObjectName(std::string_view content) {
  git::Sha1 sha;
  std::string header = "blob " + std::to_string(content.size());
  header.push_back('\0');
  sha.update(header);
  sha.update(content);
  return sha.finish();
}

WorkingRead readWorkingEntry(int folder, const std::string& name, const std::string& shownPath, std::string& content,
                             git::FileStamp& stamp, std::uint64_t wholeUpTo, UnreadFile& large) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. O_NOFOLLOW makes a
  // symlink fail with ELOOP, and that error is what sends links to readLink.
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return WorkingRead::Missing;
    if (errno == ELOOP) return readLink(folder, name, shownPath, content, stamp, wholeUpTo, large);
    if (errno == ENXIO) return WorkingRead::Special;  // a socket
    failOn(shownPath, errno);
  }
  // From here the descriptor has an owner on every return and throw; in the Large case that
  // ownership passes to the caller.
  Fd owner(fd);
  struct stat st {};
  // Kind, size and stamp are taken from the open descriptor, so they describe the file that is
  // read below even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) failOn(shownPath, errno);
  if (S_ISDIR(st.st_mode)) return WorkingRead::Folder;
  if (!S_ISREG(st.st_mode)) return WorkingRead::Special;
  stamp = git::stampOf(st);
  // A file of exactly the limit is still read whole: with 8 MiB, 8388608 bytes are read and
  // 8388609 are left to the caller.
  if (static_cast<std::uint64_t>(st.st_size) > wholeUpTo) {
    content.clear();
    large = UnreadFile{std::move(owner), static_cast<std::uint64_t>(st.st_size)};
    return WorkingRead::Large;
  }
  readAll(fd, static_cast<size_t>(st.st_size), shownPath, content);
  return WorkingRead::Content;
}

CommitTreeDiff compareWorkingFile(git::Git& git, std::string name, const Ref& ref, std::string_view content,
                                  std::int32_t contextSize, diff::DiffWorkspace& workspace) {
  if (blobObjectName(content) == ref) return makeNeutralElement(std::move(name), ref);
  return changedFile(git, std::move(name), ref, content, contextSize, workspace);
}

WorkingRead WorkingFileComparer::compare(int folder, const std::string& name, const std::string& path,
                                         std::string shownName, const Ref& ref, const git::FolderIds* remembered,
                                         const git::IndexFolder* indexed, git::FolderIdsBuilder& seen,
                                         CommitTreeDiff& element) {
  // With names remembered for the folder or known to git's index, the stamp
  // may spare reading the file; without, the read below tells everything
  // the stamp would.
  if (remembered || indexed) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return WorkingRead::Missing;
      failOn(path, errno);
    }
    if (S_ISDIR(st.st_mode)) return WorkingRead::Folder;
    git::FileStamp now = git::stampOf(st);
    std::optional<Ref> known;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      if (remembered) known = remembered->find(name, now);
      // A remembered name that differs from `ref` does not settle the matter, so the index is
      // asked too. If neither gives `ref`, or `known` ends up empty, the file is read below.
      if (known != ref && indexed) known = indexed->find(name, now, S_ISLNK(st.st_mode));
    }
    if (known == ref) {
      // The match is added again although nothing was read, so that `seen` also covers the files
      // the stamp spared.
      seen.add(name, now, ref, startNanos_);
      element = makeNeutralElement(std::move(shownName), ref);
      return WorkingRead::Content;
    }
  }
  git::FileStamp stamp;
  UnreadFile large;
  WorkingRead read = readWorkingEntry(folder, name, path, content_, stamp, kStreamedHashSize, large);
  if (read == WorkingRead::Special) {
    // Nothing git could store: changed, with no lines to show.
    element = makeModifyElement(std::move(shownName), ref, {});
    return WorkingRead::Content;
  }
  if (read == WorkingRead::Large) {
    return compareLarge(name, path, std::move(shownName), ref, stamp, large, seen, element);
  }
  // Missing and Folder go back to the caller with `element` untouched.
  if (read != WorkingRead::Content) return read;
  Ref id = blobObjectName(content_);
  // The name found is recorded whether or not it equals `ref`: it states what the bytes hash to,
  // not that the file is unchanged.
  seen.add(name, stamp, id, startNanos_);
  element = id == ref ? makeNeutralElement(std::move(shownName), ref)
                      : changedFile(git_, std::move(shownName), ref, content_, contextSize_, workspace_);
  return WorkingRead::Content;
}

WorkingRead WorkingFileComparer::compareLarge(const std::string& name, const std::string& path, std::string shownName,
                                              const Ref& ref, const git::FileStamp& stamp, UnreadFile& large,
                                              git::FolderIdsBuilder& seen, CommitTreeDiff& element) {
  // Unchanged only when the blob is as large and the bytes hash to it.
  std::optional<Ref> id;
  // Different sizes already prove a change, so hashing is skipped. `id` then stays empty, nothing
  // goes to `seen`, and the comparison with `ref` below fails as it should.
  if (git::declaredObjectSize(git_, ref) == large.size) id = streamedBlobName(large, path);
  if (id) seen.add(name, stamp, *id, startNanos_);
  if (id == ref) {
    element = makeNeutralElement(std::move(shownName), ref);
  } else if (large.size > kMaxShownSize) {
    element = makeTooLargeElement(std::move(shownName), ref, large.size);
  } else {
    // Changed, and small enough to show: read whole for its line diff, and
    // let the memory go afterwards (the next files are mostly small).
    if (::lseek(large.fd.get(), 0, SEEK_SET) != 0) failOn(path, errno);
    std::string content;
    // readAll starts at the descriptor's current offset, which hashing may have left at the end;
    // without the seek above, the content would come out empty.
    readAll(large.fd.get(), large.size, path, content);
    element = changedFile(git_, std::move(shownName), ref, content, contextSize_, workspace_);
  }
  return WorkingRead::Content;
}

}  // namespace kelvora::query
