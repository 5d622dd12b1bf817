// Reading one file of the working copy for a request, without ever leaving
// the working copy: the path is walked from the root's folder descriptor one
// name at a time, and no symbolic link is followed on the way (a link inside
// the working copy may point anywhere). What git stores for a link is its
// link text, so a link at the end of the path reads as that text. Only
// regular files are opened for their content: a FIFO or a device would block
// the request's thread or read without end.
#pragma once

#include <string>
#include <vector>

namespace kelvora::git {

// The spellings of one path name to try, in order: the first that names an
// entry of its folder is taken (see the request path rule of the queries).
using NameSpellings = std::vector<std::string>;

// The bytes of the file at `names` below the folder `root`. Throws FatalError
// naming `shownPath` when a name is empty, "." or "..", or holds "/" or NUL,
// when a folder on the way is missing, a link or not a folder, or when the
// last name is missing, a folder or anything but a regular file or a link.
std::string readWorkingCopyFile(const std::string& root, const std::vector<NameSpellings>& names,
                                const std::string& shownPath);

}  // namespace kelvora::git
