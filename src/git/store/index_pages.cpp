#include "git/store/index_pages.h"

#include <sys/stat.h>

#include <vector>

#include "text/fatal_error.h"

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
  page->length = static_cast<uint32_t>(length);
  const uint64_t got = file_->readAt(start, page->data.data(), length);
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
  // Pages let go here are freed after the lock is released.
  std::vector<std::shared_ptr<const IndexPage>> evicted;
  std::lock_guard guard(lock_);
  std::atomic<std::shared_ptr<const IndexPage>>& slot = table.slots_[number];
  if (std::shared_ptr<const IndexPage> first = slot.load(std::memory_order_acquire)) return first;
  slot.store(page, std::memory_order_release);
  held_ += page->length;
  clock_.push_back(Resident{&table, number});
  // The page just placed is the last the hand reaches, so it stays.
  while (held_ > budget_ && clock_.size() > 1) {
    Resident resident = std::move(clock_.front());
    clock_.pop_front();
    std::atomic<std::shared_ptr<const IndexPage>>& at = resident.table->slots_[resident.number];
    std::shared_ptr<const IndexPage> held = at.load(std::memory_order_acquire);
    if (held && held->touched.exchange(false, std::memory_order_relaxed)) {
      clock_.push_back(std::move(resident));
    } else if (held) {
      at.store(nullptr, std::memory_order_release);
      held_ -= held->length;
      evicted.push_back(std::move(held));
    }
  }
  return page;
}

void IndexPageCache::release(const IndexPageTable& table) {
  std::lock_guard guard(lock_);
  std::erase_if(clock_, [&](const Resident& resident) { return resident.table == &table; });
  for (uint64_t number = 0; number < table.pageCount(); ++number) {
    if (std::shared_ptr<const IndexPage> held = table.slots_[number].load(std::memory_order_relaxed)) {
      held_ -= held->length;
    }
  }
}

}  // namespace kelvora::git
