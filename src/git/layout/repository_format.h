// The repository's format as git checks it when it opens one: the format
// version, every extension, and the storage forms this reader does not
// read. A repository in such a form would be served wrong (names cut to 40
// digits, objects that seem missing), so start-up refuses it by name.
#pragma once

#include <optional>
#include <string>

namespace kelvora::git {

// Why the repository at `gitDir` cannot be read here, naming what is not
// supported: a format version above 1, an extension git would refuse or one
// this reader does not read (an object format other than SHA-1, the
// reftable reference format, any unknown extension in a version-1
// repository), objects borrowed through objects/info/alternates, or a pack
// index in the version-1 format. Absent when everything is read. Throws
// FatalError when the config file or the pack folder is there but cannot
// be read.
std::optional<std::string> unreadableFormat(const std::string& gitDir);

}  // namespace kelvora::git
