// A file path as a request or the command line gives it, made into the
// names that the tree lookups and the working-copy reads take. Both "/" and
// "\" separate names and a run of separators counts as one, so a path written
// either way names the same file. Each name carries the byte spellings to
// try in order (its UTF-8 bytes first), so names stored in another encoding
// still round-trip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "git/working_copy_file.h"

namespace kelvora::query {

using RequestPath = std::vector<git::NameSpellings>;

// The names of `path`, root first; none for an empty path or separators only.
RequestPath requestPath(std::string_view path);

// The path as error texts show it: "/" before every name (its first spelling,
// shown by the name rule); empty when there are no names.
std::string shownPath(const RequestPath& path);

// True when a working-copy path must not be opened: it is absolute ("/" or
// "\" first), starts with a drive prefix (a letter and ":"), holds a ".."
// name or a NUL byte.
bool leavesWorkingCopy(std::string_view path);

// The bytes of the working-copy file `path` below `workingCopy`. Throws
// FatalError for a path that leavesWorkingCopy and for any file that cannot
// be read (see git::readWorkingCopyFile).
std::string readWorkingCopyPath(const std::string& workingCopy, std::string_view path);

}  // namespace kelvora::query
