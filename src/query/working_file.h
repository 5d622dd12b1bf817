// One file of the working copy against the blob its tracked entry names.
// The file's content is what git would store for it (a regular file's
// bytes, a symlink's link text), hashed as a git blob first: an equal
// object name means an unchanged file, and the blob is never read. Only a
// changed file has its blob read, tested and diffed.
#pragma once

#include <cstdint>
#include <string>

#include "diff/diff_workspace.h"
#include "git/ref.h"
#include "git/repository.h"
#include "query/records.h"
#include "query/working_dir_listing.h"

namespace kelvora::query {

// The object name git gives `content` as a blob: SHA-1 of "blob <size>\0" and the bytes.
Ref blobObjectName(std::string_view content);

// What reading one entry found.
enum class WorkingRead : unsigned char {
  Content,  // `content` holds the bytes
  Missing,  // gone since the listing
  Folder,   // a folder now stands there
};

// Reads `name` inside `folder` into `content` (reused across calls): a
// regular file opened without following a symlink and without blocking, or
// a symlink's link text. Throws FatalError naming `shownPath` when it cannot
// be read or is no regular file (a FIFO or device at a tracked name).
WorkingRead readWorkingEntry(int folder, const std::string& name, const std::string& shownPath, std::string& content);

// The element of a working file whose content is `content` against the
// tracked blob `ref`: NeutralElement when the content hashes to `ref`, when
// the blob is unreadable or when the line diff is empty; else
// ModifyBinaryElement when the working file's first 8192 bytes hold a zero
// byte, else ModifyElement with the line diff (blob old, file new).
CommitTreeDiff compareWorkingFile(git::Git& git, std::string name, const Ref& ref, std::string_view content,
                                  std::int32_t contextSize, diff::DiffWorkspace& workspace);

}  // namespace kelvora::query
