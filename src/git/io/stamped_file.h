// A value parsed from one file of the git directory, kept for the life of the
// repository record but never stale: every use compares the file's identity,
// size and times with those it was parsed from and parses it again when they
// differ (git rewrites these files beside the running program; a chmod or
// a hard link alone leaves the parsed value as it is). Shared by all
// threads; the lock covers only the look at and the swap of the parsed value,
// never the read.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "git/io/file_system.h"

namespace kelvora::git {

template <class T>
class StampedFile {
 public:
  // Makes the value from the file's content; absent content: the file is missing.
  using Parse = std::function<std::shared_ptr<const T>(std::optional<std::string_view>)>;
  // Makes the value from the file at `path`, reading what it needs when it
  // needs it; `exists` is false when the file was missing.
  using Load = std::function<std::shared_ptr<const T>(const std::string& path, bool exists)>;
  struct Loading {};

  // Files larger than `cap` bytes fail as unreadable (readFileIfExists).
  explicit StampedFile(Parse parse, uint64_t cap = kNoSizeCap)
      : load_([parse = std::move(parse), cap](const std::string& path, bool exists) {
          std::optional<std::string> content = exists ? readFileIfExists(path, cap) : std::nullopt;
          return parse(content ? std::optional<std::string_view>(*content) : std::nullopt);
        }) {}
  // For a file too large to read whole before its value is made.
  StampedFile(Loading, Load load) : load_(std::move(load)) {}

  // The value of the file at `path` as it is now. Throws FatalError when it
  // exists but cannot be read (or when the parse throws).
  std::shared_ptr<const T> get(const std::string& path) {
    std::optional<FileStamp> now = fileStamp(path);
    {
      std::lock_guard lock(mutex_);
      if (value_ && sameContent(stamp_, now)) return value_;
    }
    // Two threads racing here parse the same file; the later store is as good as the earlier.
    std::shared_ptr<const T> value = load_(path, now.has_value());
    std::shared_ptr<const T> replaced;  // let go of after the lock: its end may wait for its own work
    std::lock_guard lock(mutex_);
    stamp_ = now;
    replaced = std::exchange(value_, value);
    return value;
  }

 private:
  Load load_;
  std::mutex mutex_;
  std::optional<FileStamp> stamp_;  // absent: the file was missing
  std::shared_ptr<const T> value_;  // null until the first parse
};

}  // namespace kelvora::git
