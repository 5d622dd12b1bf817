// The working copy compared with a commit, as one CommitDetail: message
// "Working directory", the commit as the only parent, the null ref, the
// time of the request, no author, and the changed files (additions,
// deletions, modifications with line diffs) under their full paths.
//
// The walk goes through the folders present on disk, merging each tracked
// folder's listing with the tree's entries by name bytes, as `git status
// --untracked-files=all` sees the working copy:
// - a tracked file is hashed as a git blob; only a changed one is diffed;
//   one whose stamp the last look or git's index vouches for is not read;
// - a tracked entry missing on disk is deleted (a folder with everything below);
// - an untracked file is added unless ignored (ignore_files.h, with git's
//   precedence); an untracked folder is walked for its files unless it is
//   ignored or another repository's (it holds a ".git"); rules are tested
//   only on entries without a tracked counterpart, so a tracked file is
//   never hidden, and an ignored tracked folder is walked but adds no
//   untracked file; an untracked FIFO, device or socket is never listed, a
//   tracked name that became one is changed without lines;
// - a name that changed kind (file <-> folder) is the old side deleted and
//   the new side added; a submodule is never entered, but changed when its
//   checked-out commit is not the recorded one (submodule_head.h);
// - ".git" is skipped in every folder; nothing is followed through a
//   symlink (a symlink is compared by its link text, as git stores it);
//   FIFOs, sockets and devices are never opened to read: at a tracked path
//   they are a modification without lines;
// - a file above kMaxShownSize is never held whole (working_file.h).
// The walk is a loop with a stack of open folders, not a recursion. It
// lists folders and merges on the request's thread; tracked files are read,
// hashed and diffed by a few threads beside it, and the changes come out in
// the walk's order (name order, depth first), whatever the threads do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "git/repository/repository.h"
#include "query/ignore/ignore_files.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

struct WorkingDirOptions {
  // Threads that read and hash files beside the walk; 0: the machine's
  // cores, at most kMaxWorkingDirThreads.
  unsigned threads = 0;
};
// Measured on 50k files: a first look (every file read and hashed) gains up
// to 8 threads, a repeated look (stamps only) is bound by the walk and is
// fastest with 4; repeated looks are what a running server mostly does.
inline constexpr unsigned kMaxWorkingDirThreads = 4;

// The working copy at `workingCopy` (the folder discovery found, not a path
// derived from the git directory) against the commit `base`. Texts: "Invalid
// parent: " and the 40 hex digits when `base` names no readable commit;
// "Error can't access commit tree" when its tree is unreadable. A folder
// that cannot be listed, a tracked file that cannot be read (no access), or
// tracked folders nested deeper than kMaxFolderDepth throw FatalError.
Result<CommitDetail> workingDirDiff(git::Git& git, const std::string& workingCopy, const IgnoreRules& rules,
                                    std::int32_t contextSize, const Ref& base, const WorkingDirOptions& options = {});

// The same against the commit `revision` names (resolveRevision's texts first).
Result<CommitDetail> revisionVsWorkingDir(git::Git& git, const std::string& workingCopy, const IgnoreRules& rules,
                                          std::int32_t contextSize, std::string_view revision);

}  // namespace kelvora::query
