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
    if (sameContent(stamp_, now)) return index_;
  }
  // Two threads racing here parse the same file; either result is as good.
  // No index there, or one that does not parse, is no index (it only spares
  // work); a failure to read one that is there fails the request.
  std::shared_ptr<const WorkingIndex> index;
  std::variant<std::string, Unread> content = readFileOr(path);
  if (const auto* bytes = std::get_if<std::string>(&content)) {
    // The stamp taken before the read: content written later only makes more entries racy.
    if (std::optional<WorkingIndex> parsed = WorkingIndex::parse(*bytes, now->mtimeNanos)) {
      index = std::make_shared<const WorkingIndex>(std::move(*parsed));
    }
  }
  std::lock_guard lock(mutex_);
  stamp_ = now;
  index_ = index;
  return index;
}

}  // namespace kelvora::git
