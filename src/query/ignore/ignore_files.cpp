#include "query/ignore/ignore_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "git/layout/config_file.h"
#include "git/io/file_system.h"
#include "git/index/stat_id_cache.h"
#include "git/io/warning_log.h"

namespace kelvora::query {
namespace {

using git::FileStamp;
using Stamp = std::optional<FileStamp>;

constexpr std::string_view kFolderFile = ".gitignore";
// git reads no pattern file larger than this; it warns and skips it.
constexpr std::uint64_t kIgnoreFileCap = std::uint64_t{100} << 20;
// Past this many folders with an ignore file the cache starts afresh: a bound on memory.
constexpr size_t kFolderCacheLimit = 1u << 16;

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file written within the time-stamp granule of its read may change
// again without its stamp changing: such a file is read again next time.
bool settled(const Stamp& stamp, std::int64_t readAt) {
  return !stamp || (stamp->mtimeNanos + git::kRacyMarginNanos < readAt &&
                    stamp->ctimeNanos + git::kRacyMarginNanos < readAt);
}

Stamp stampAt(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return git::stampOf(st);
}

// The stamp of the file a path ends at through symlinks (an edit of the
// target is a change), and of the first link on the way (so is a link
// pointed elsewhere).
std::vector<Stamp> stampsThroughLinks(const std::string& path) {
  struct stat st {};
  Stamp target = ::stat(path.c_str(), &st) == 0 ? Stamp(git::stampOf(st)) : std::nullopt;
  return {stampAt(AT_FDCWD, path.c_str()), target};
}

// Said in the log as git warns of an ignore file larger than it reads.
void warnTooLarge(std::string_view shown, off_t size) {
  git::logWarning("ignoring excessively large pattern file: " + std::string(shown) + " (" + std::to_string(size) +
                  " bytes)");
}

// The content of the regular file `name` in `folder`, without following a
// symlink or blocking; absent when there is none to read so (no rules), or
// it is larger than git reads (logged, as git warns). A failure to read it
// fails the request: its rules may not be dropped unseen.
std::optional<std::string> readRegularAt(int folder, const std::string& name, std::string_view shown, Stamp& stamp) {
  struct stat st {};
  std::variant<std::string, git::Unread> content = git::readRegularFileOr(folder, name, &st, kIgnoreFileCap);
  if (auto* unread = std::get_if<git::Unread>(&content)) {
    if (*unread == git::Unread::TooLarge) warnTooLarge(shown, st.st_size);
    return std::nullopt;
  }
  stamp = git::stampOf(st);
  return std::move(std::get<std::string>(content));
}

// Followed through symlinks, as git reads them (a dotfile manager links them).
IgnoredSet rulesOfFile(const std::string& path) {
  std::variant<std::string, git::Unread> content = git::readFileOr(path, kIgnoreFileCap);
  if (auto* text = std::get_if<std::string>(&content)) return IgnoredSet::fromText(*text);
  if (std::get<git::Unread>(content) == git::Unread::TooLarge) {
    struct stat st {};
    warnTooLarge(path, ::stat(path.c_str(), &st) == 0 ? st.st_size : 0);
  }
  return {};
}

}  // namespace

UserGitFiles UserGitFiles::fromEnvironment() {
  auto get = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  return UserGitFiles{get("HOME").value_or(""), get("XDG_CONFIG_HOME").value_or(""), get("GIT_CONFIG_GLOBAL")};
}

struct IgnoreRules::State {
  std::string workingCopy, gitDir;
  UserGitFiles user;

  // The files the repository-wide rules come from, in git's reading order.
  std::vector<std::string> configFiles() const {
    std::vector<std::string> files;
    if (user.globalConfig) {
      files.push_back(*user.globalConfig);
    } else {
      if (!user.xdgConfigHome.empty()) files.push_back(user.xdgConfigHome + "/git/config");
      else if (!user.home.empty()) files.push_back(user.home + "/.config/git/config");
      if (!user.home.empty()) files.push_back(user.home + "/.gitconfig");
    }
    files.push_back(gitDir + "/config");
    return files;
  }

  // The global ignore file the config files name (absent: none).
  std::optional<std::string> globalFile(const std::vector<std::string>& configs) const {
    std::optional<std::string> named;
    for (const std::string& config : configs) {
      std::variant<std::string, git::Unread> text = git::readFileOr(config);
      const auto* bytes = std::get_if<std::string>(&text);
      if (!bytes) continue;
      if (std::optional<std::string> value = git::lastConfigValue(*bytes, "core", "excludesFile")) named = value;
    }
    if (!named) {
      if (!user.xdgConfigHome.empty()) return user.xdgConfigHome + "/git/ignore";
      if (!user.home.empty()) return user.home + "/.config/git/ignore";
      return std::nullopt;
    }
    if (named->empty()) return std::nullopt;
    if (*named == "~" || named->starts_with("~/")) return user.home + named->substr(1);
    if (named->starts_with('~')) return std::nullopt;  // another user's home: not looked up
    if (named->starts_with('/')) return named;
    return workingCopy + "/" + *named;
  }

  std::mutex mutex;
  // Repository-wide: the stamps of every file it was read from, and whether they were settled.
  std::vector<Stamp> wideStamps;
  std::optional<std::string> wideGlobal;
  bool wideSettled = false;
  std::shared_ptr<const RepositoryWideRules> wide;

  struct FolderEntry {
    Stamp stamp;
    bool settled;
    std::shared_ptr<const IgnoredSet> rules;
  };
  std::unordered_map<std::string, FolderEntry> folders;
};

IgnoreRules::IgnoreRules() : IgnoreRules("", "", UserGitFiles{}) {}

IgnoreRules::IgnoreRules(std::string workingCopy, std::string gitDir, UserGitFiles user)
    : state_(std::make_unique<State>()) {
  state_->workingCopy = std::move(workingCopy);
  state_->gitDir = std::move(gitDir);
  state_->user = std::move(user);
}

IgnoreRules::~IgnoreRules() = default;
IgnoreRules::IgnoreRules(IgnoreRules&&) noexcept = default;
IgnoreRules& IgnoreRules::operator=(IgnoreRules&&) noexcept = default;

std::shared_ptr<const RepositoryWideRules> IgnoreRules::repositoryWide() const {
  State& s = *state_;
  if (s.gitDir.empty()) return std::make_shared<const RepositoryWideRules>();
  std::vector<std::string> configs = s.configFiles();
  const std::string exclude = s.gitDir + "/info/exclude";
  std::vector<Stamp> stamps;
  auto addStamps = [](std::vector<Stamp>& to, const std::optional<std::string>& path) {
    std::vector<Stamp> more = path ? stampsThroughLinks(*path) : std::vector<Stamp>(2);
    to.insert(to.end(), more.begin(), more.end());
  };
  for (const std::string& config : configs) addStamps(stamps, config);
  addStamps(stamps, exclude);
  {
    std::lock_guard lock(s.mutex);
    if (s.wide && s.wideSettled) {
      std::vector<Stamp> now = stamps;
      addStamps(now, s.wideGlobal);
      if (now == s.wideStamps) return s.wide;
    }
  }
  std::int64_t readAt = nowNanos();
  std::optional<std::string> global = s.globalFile(configs);
  addStamps(stamps, global);
  auto wide = std::make_shared<RepositoryWideRules>();
  wide->exclude = rulesOfFile(exclude);
  if (global) wide->global = rulesOfFile(*global);
  bool allSettled = true;
  for (const Stamp& stamp : stamps) allSettled = allSettled && settled(stamp, readAt);
  std::lock_guard lock(s.mutex);
  s.wideStamps = std::move(stamps);
  s.wideGlobal = std::move(global);
  s.wideSettled = allSettled;
  s.wide = wide;
  return wide;
}

std::shared_ptr<const IgnoredSet> IgnoreRules::folderRules(int folder, const std::string& relative) const {
  State& s = *state_;
  if (s.gitDir.empty()) return nullptr;
  Stamp now = stampAt(folder, kFolderFile.data());
  if (!now) return nullptr;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.folders.find(relative);
    if (found != s.folders.end() && found->second.settled && found->second.stamp == now) return found->second.rules;
  }
  std::int64_t readAt = nowNanos();
  Stamp read;
  const std::string name(kFolderFile);
  std::optional<std::string> content =
      readRegularAt(folder, name, relative.empty() ? name : relative + "/" + name, read);
  auto rules = content ? std::make_shared<const IgnoredSet>(IgnoredSet::fromText(*content)) : nullptr;
  std::lock_guard lock(s.mutex);
  if (s.folders.size() >= kFolderCacheLimit) s.folders.clear();
  s.folders[relative] = State::FolderEntry{read, content && settled(read, readAt), rules};
  return rules;
}

}  // namespace kelvora::query
