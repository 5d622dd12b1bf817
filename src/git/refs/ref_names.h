// Which reference names may reach a file path. A name comes from a request
// or a listing and is joined under a refs folder, so it must not be able to
// climb out of it or name something odd.
#pragma once

#include <string_view>

namespace kelvora::git {

// False for an empty name, a leading "/" or "\", a ":", a ".." piece or a
// piece ending in ".lock" (split at "/" and "\"), or a NUL or other control
// character; such a name counts as a missing reference file.
bool isAcceptedRefName(std::string_view name);

// True when a listed name does not begin with "." (drops ".", ".." and hidden files).
bool isNotDotEntry(std::string_view name);

// True for a name ending in ".lock": the file git writes a reference through
// (left behind when git was interrupted), skipped as git skips it.
bool isLockName(std::string_view name);

}  // namespace kelvora::git
