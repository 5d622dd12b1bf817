/*
 * Keeps sorted tables of file names, stamps and object names, one per folder. A builder gathers
 * entries under its lock and turns them into an immutable table, which the cache swaps in whole;
 * readers hold a shared pointer, so a table they took stays usable after it is replaced.
 */
#include "git/index/stat_id_cache.h"

#include <algorithm>

namespace kelvora::git {
namespace {

bool nameLess(const FolderIds::Entry& a, const FolderIds::Entry& b) { return a.name < b.name; }

}  // namespace

FolderIds::FolderIds(std::vector<Entry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(), nameLess);
}

std::optional<Ref> FolderIds::find(std::string_view name, const FileStamp& stamp) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const Entry& entry, std::string_view key) { return entry.name < key; });
  if (found == entries_.end() || found->name != name || !(found->stamp == stamp)) return std::nullopt;
  return found->ref;
}

void FolderIdsBuilder::add(std::string_view name, const FileStamp& stamp, const Ref& ref, int64_t readAtNanos) {
  // With the margin of 2 s, a file changed at 8 s and read at 10 s is dropped; one last changed
  // before 8 s is kept.
  if (stamp.mtimeNanos + kRacyMarginNanos >= readAtNanos || stamp.ctimeNanos + kRacyMarginNanos >= readAtNanos) {
    return;
  }
  std::lock_guard lock(mutex_);
  entries_.push_back({std::string(name), stamp, ref});
}

std::shared_ptr<const FolderIds> FolderIdsBuilder::build() {
  std::lock_guard lock(mutex_);
  // Moves the entries out, so a builder serves for one table.
  return std::make_shared<const FolderIds>(std::move(entries_));
}

std::shared_ptr<const FolderIds> StatIdCache::folder(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto found = folders_.find(std::string(path));
  return found == folders_.end() ? nullptr : found->second;
}

void StatIdCache::store(std::string_view path, std::shared_ptr<const FolderIds> ids) {
  std::shared_ptr<const FolderIds> replaced;  // released after the lock
  std::unordered_map<std::string, std::shared_ptr<const FolderIds>> dropped;
  // Taken after the two locals above are declared, so it is released before they are destroyed and
  // let go of the old tables.
  std::lock_guard lock(mutex_);
  if (folders_.size() >= kStatIdCacheFolders) dropped.swap(folders_);
  auto [at, inserted] = folders_.try_emplace(std::string(path), ids);
  if (!inserted) {
    replaced = std::move(at->second);
    at->second = std::move(ids);
  }
}

}  // namespace kelvora::git
