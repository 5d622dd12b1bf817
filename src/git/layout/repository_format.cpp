#include "git/layout/repository_format.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "git/io/file_system.h"
#include "git/layout/config_file.h"
#include "git/layout/git_dir_paths.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kConfigFile = "config";
constexpr std::string_view kAlternatesFile = "objects/info/alternates";
constexpr std::string_view kCoreSection = "core";
constexpr std::string_view kVersionKey = "repositoryformatversion";
constexpr std::string_view kExtensionsSection = "extensions";
constexpr int kHighestVersion = 1;

// The first bytes of a version-2 (or later) pack index; a version-1 index
// starts straight with its fan-out table.
constexpr std::array<unsigned char, 4> kIndexMagic = {0xff, 't', 'O', 'c'};
constexpr std::string_view kIndexSuffix = ".idx";

// Extensions that change nothing for a reader that never writes (and for
// partial clones, missing objects are already named as such).
constexpr std::string_view kHarmlessExtensions[] = {"noop", "preciousobjects", "partialclone", "worktreeconfig"};
// Extensions git takes only in a version-1 repository; in version 0 git refuses them.
constexpr std::string_view kVersionOneExtensions[] = {"objectformat", "refstorage", "compatobjectformat"};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view key) {
  for (std::string_view name : names) {
    if (name == key) return true;
  }
  return false;
}

// What one extension of a version-1 repository leaves unread; absent when nothing.
std::optional<std::string> unreadExtension(const std::string& key, const std::string& value) {
  const std::string setting = "extensions." + key + " = " + value;
  if (key == "objectformat") {
    if (sameConfigName(value, "sha1")) return std::nullopt;
    if (sameConfigName(value, "sha256")) return "SHA-256 object names (" + setting + ") are not supported";
    return "the object format " + value + " (" + setting + ") is not supported";
  }
  if (key == "refstorage") {
    if (sameConfigName(value, "files")) return std::nullopt;
    if (sameConfigName(value, "reftable")) return "the reftable reference format (" + setting + ") is not supported";
    return "the reference format " + value + " (" + setting + ") is not supported";
  }
  if (key == "compatobjectformat" || listed(kHarmlessExtensions, key)) return std::nullopt;
  return "the repository extension " + setting + " is not supported";
}

std::optional<std::string> unreadConfig(const std::string& gitDir) {
  std::optional<std::string> config = readFileIfExists(pathJoin(gitDir, kConfigFile));
  if (!config) return std::nullopt;
  int version = 0;
  if (std::optional<std::string> written = lastConfigValue(*config, kCoreSection, kVersionKey)) {
    const char* end = written->data() + written->size();
    auto [at, failed] = std::from_chars(written->data(), end, version);
    if (failed != std::errc() || at != end || version < 0) {
      return "the repository format version \"" + *written + "\" (core.repositoryformatversion) is not supported";
    }
    if (version > kHighestVersion) {
      return "repository format version " + *written + " (core.repositoryformatversion) is not supported";
    }
  }
  for (const auto& [key, value] : configSectionValues(*config, kExtensionsSection)) {
    if (version == 0) {
      // Version 0 ignores extensions it does not know, as git does, but not those of version 1.
      if (listed(kVersionOneExtensions, key)) {
        return "the extension extensions." + key + " in a repository of format version 0 is not supported";
      }
      continue;
    }
    if (std::optional<std::string> unread = unreadExtension(key, value)) return unread;
  }
  return std::nullopt;
}

// Whether an alternates file lists any folder (blank lines and "#" comments list none).
bool listsAlternates(const std::string& gitDir) {
  std::optional<std::string> alternates = readFileIfExists(pathJoin(gitDir, kAlternatesFile));
  if (!alternates) return false;
  std::string_view rest = *alternates;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') return true;
  }
  return false;
}

// Whether the index file starts with another magic than a version-2 index's.
// One that is no regular file is left to the reads, which fail the requests
// that need it.
bool isVersionOneIndex(const std::string& path) {
  std::optional<int> fd;
  try {
    fd = openFileIfExists(path);
  } catch (const FatalError&) {
    return false;
  }
  if (!fd) return false;
  std::array<unsigned char, kIndexMagic.size()> start{};
  ssize_t got = ::pread(*fd, start.data(), start.size(), 0);
  ::close(*fd);
  // A file too short for any index is damaged, which reading it reports.
  return got == static_cast<ssize_t>(start.size()) && start != kIndexMagic;
}

std::optional<std::string> unreadPackIndex(const std::string& gitDir) {
  for (const FolderEntry& entry : listFolderIfExists(packDir(gitDir))) {
    if (entry.isFolder || !entry.name.ends_with(kIndexSuffix)) continue;
    if (isVersionOneIndex(pathJoin(packDir(gitDir), entry.name))) {
      return "the pack index " + std::string(objectsPackDir) + "/" + entry.name +
             " is in the version-1 format, which is not supported (git repack -a -d writes version 2)";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unreadableFormat(const std::string& gitDir) {
  if (std::optional<std::string> unread = unreadConfig(gitDir)) return unread;
  if (listsAlternates(gitDir)) {
    return "objects borrowed from other repositories (" + std::string(kAlternatesFile) +
           ") are not supported";
  }
  return unreadPackIndex(gitDir);
}

}  // namespace kelvora::git
