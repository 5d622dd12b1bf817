#include "git/index/index_cache.h"

#include <exception>

namespace kelvora::git {

std::shared_ptr<const WorkingIndex> IndexCache::current(const std::string& gitDir) {
  const std::string path = gitDir + "/index";
  if (fileExists(path + ".lock")) return nullptr;
  std::optional<FileStamp> now = fileStamp(path);
  if (!now) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (stamp_ == now) return index_;
  }
  // Two threads racing here parse the same file; either result is as good.
  std::shared_ptr<const WorkingIndex> index;
  try {
    if (std::optional<std::string> content = readFileIfExists(path)) {
      // The stamp taken before the read: content written later only makes more entries racy.
      if (std::optional<WorkingIndex> parsed = WorkingIndex::parse(*content, now->mtimeNanos)) {
        index = std::make_shared<const WorkingIndex>(std::move(*parsed));
      }
    }
  } catch (const std::exception&) {
    index = nullptr;
  }
  std::lock_guard lock(mutex_);
  stamp_ = now;
  index_ = index;
  return index;
}

}  // namespace kelvora::git
