// The repository's index file as it is now (git/index/index_file.h): parsed
// again whenever its stamp changed, and not used at all while git holds
// its lock (a command is rewriting it) or when it is missing or unusable.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "git/io/file_system.h"
#include "git/index/index_file.h"

namespace kelvora::git {

class IndexCache {
 public:
  // The index of the git directory `gitDir`, or null when there is none (or
  // it is no regular file, or does not parse: it only spares work). Throws
  // FatalError when one that is there fails to read.
  std::shared_ptr<const WorkingIndex> current(const std::string& gitDir);

 private:
  std::mutex mutex_;
  std::optional<FileStamp> stamp_;  // of the file last parsed
  std::shared_ptr<const WorkingIndex> index_;
};

}  // namespace kelvora::git
