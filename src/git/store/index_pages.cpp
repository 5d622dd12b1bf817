#include "git/store/index_pages.h"

#include <sys/stat.h>

#include <vector>

#include "text/fatal_error.h"
#include "text/uninitialized_string.h"

namespace kelvora::git {

IndexPageTable::IndexPageTable(std::shared_ptr<const SharedFile> file, std::shared_ptr<IndexPageCache> cache,
                               FileStamp stamp)
    : file_(std::move(file)), cache_(std::move(cache)), stamp_(stamp) {
  slots_ = std::make_unique<std::atomic<std::shared_ptr<const IndexPage>>[]>(pageCount());
}

IndexPageTable::~IndexPageTable() { cache_->release(*this); }

std::shared_ptr<const IndexPage> IndexPageTable::page(uint64_t number) const {
  if (number >= pageCount()) throw FatalError("unexpected end of file");
  std::shared_ptr<const IndexPage> held = slots_[number].load(std::memory_order_acquire);
  if (held) {
    if (!held->touched.load(std::memory_order_relaxed)) held->touched.store(true, std::memory_order_relaxed);
    return held;
  }
  return cache_->place(*this, number, read(number));
}

std::shared_ptr<const IndexPage> IndexPageTable::read(uint64_t number) const {
  const uint64_t start = number * kIndexPageSize;
  const uint64_t length = std::min(kIndexPageSize, size() - start);
  auto page = std::make_shared<IndexPage>();
  page->bytes = text::uninitializedString(length);
  const uint64_t got = file_->readAt(start, page->bytes.data(), length);
  // Git replaces an index by renaming a new file over it, which leaves the
  // open one as it was; only a file cut short or rewritten in place changes
  // under us, and then pages read now would not agree with pages read before.
  if (file_->descriptor() >= 0) {
    struct ::stat status {};
    if (::fstat(file_->descriptor(), &status) != 0 || !(stampOf(status) == stamp_)) {
      throw FatalError("pack index changed since it was opened: " + file_->path());
    }
  }
  if (got < length) throw FatalError("unexpected end of file");
  return page;
}

std::shared_ptr<IndexPageTable> IndexPageCache::table(std::shared_ptr<const SharedFile> file, FileStamp stamp) {
  return std::make_shared<IndexPageTable>(std::move(file), shared_from_this(), stamp);
}

uint64_t IndexPageCache::bytes() const {
  std::lock_guard guard(lock_);
  return held_;
}

std::shared_ptr<const IndexPage> IndexPageCache::place(const IndexPageTable& table, uint64_t number,
                                                       std::shared_ptr<const IndexPage> page) {
  // Tables and pages let go here are destroyed after the lock is released:
  // a table's destructor takes the lock itself.
  std::vector<std::shared_ptr<const IndexPageTable>> visited;
  std::vector<std::shared_ptr<const IndexPage>> evicted;
  std::lock_guard guard(lock_);
  std::atomic<std::shared_ptr<const IndexPage>>& slot = table.slots_[number];
  if (std::shared_ptr<const IndexPage> first = slot.load(std::memory_order_acquire)) return first;
  slot.store(page, std::memory_order_release);
  held_ += page->bytes.size();
  clock_.push_back(Resident{table.weak_from_this(), number});
  // The page just placed is the last the hand reaches, so it stays.
  while (held_ > budget_ && clock_.size() > 1) {
    Resident resident = std::move(clock_.front());
    clock_.pop_front();
    std::shared_ptr<const IndexPageTable> owner = resident.table.lock();
    if (!owner) continue;  // its pages went with it, and were counted off then
    std::atomic<std::shared_ptr<const IndexPage>>& at = owner->slots_[resident.number];
    std::shared_ptr<const IndexPage> held = at.load(std::memory_order_acquire);
    if (held && held->touched.exchange(false, std::memory_order_relaxed)) {
      clock_.push_back(std::move(resident));
    } else if (held) {
      at.store(nullptr, std::memory_order_release);
      held_ -= held->bytes.size();
      evicted.push_back(std::move(held));
    }
    visited.push_back(std::move(owner));
  }
  return page;
}

void IndexPageCache::release(const IndexPageTable& table) {
  std::lock_guard guard(lock_);
  for (uint64_t number = 0; number < table.pageCount(); ++number) {
    if (std::shared_ptr<const IndexPage> held = table.slots_[number].load(std::memory_order_relaxed)) {
      held_ -= held->bytes.size();
    }
  }
}

}  // namespace kelvora::git
