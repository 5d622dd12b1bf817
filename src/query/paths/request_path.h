// A file path as a request or the command line gives it, made into the
// names that the tree lookups and the working-copy reads take. Only "/"
// separates names (a run of them counts as one): "\" and ":" are ordinary
// name bytes, as they are on disk. Each name carries the byte spellings to
// try in order (its UTF-8 bytes first), so names stored in another encoding
// still round-trip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query/core/result.h"

namespace kelvora::query {

// The spellings of one path name to try, in order: the first that names an
// entry of its folder is taken.
using NameSpellings = std::vector<std::string>;
using RequestPath = std::vector<NameSpellings>;

// The names of `path`, root first; none for an empty path or separators only.
RequestPath requestPath(std::string_view path);

// The path as error texts show it: "/" before every name (its first spelling,
// shown by the name rule); empty when there are no names.
std::string shownPath(const RequestPath& path);

// True when a working-copy path must not be opened: it is absolute ("/"
// first), holds a ".." name or a NUL byte.
bool leavesWorkingCopy(std::string_view path);

// The bytes of the working-copy file `path` below the folder `workingCopy`,
// never reading outside it: the path is walked from the root's descriptor
// one name at a time and no symlink is followed on the way (a link inside
// the working copy may point anywhere); a link at the end reads as its link
// text, which is what git stores for it; only a regular file is opened for
// its content (a FIFO or device would block the request or read without
// end). A file above kMaxShownSize is not read: its text is tooLargeText.
// Throws FatalError for a path that leavesWorkingCopy, a folder on the
// way that is missing, a link or no folder, and a last name that is missing,
// a folder, or neither a regular file nor a link.
Result<std::string> readWorkingCopyPath(const std::string& workingCopy, std::string_view path);

}  // namespace kelvora::query
