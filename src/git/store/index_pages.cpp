#include "git/store/index_pages.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <functional>
#include <new>
#include <thread>

#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

// The readings this thread is inside, of any cache: only a thread inside
// none may wait for the readings of others to end.
thread_local int readingsHeld = 0;

}  // namespace

IndexPageTable::IndexPageTable(std::shared_ptr<const SharedFile> file, std::shared_ptr<IndexPageCache> cache,
                               FileStamp stamp)
    : file_(std::move(file)), cache_(std::move(cache)), stamp_(stamp) {
  slots_ = std::make_unique<std::atomic<uintptr_t>[]>(pageCount());
}

IndexPageTable::~IndexPageTable() {
  cache_->release(*this);
  // No reading can use a table that is going away: its pages go with it.
  for (uint64_t number = 0; number < pageCount(); ++number) {
    if (const uintptr_t held = slots_[number].load(std::memory_order_relaxed)) {
      cache_->pool_.give(reinterpret_cast<IndexPage*>(held & ~kTouched));
    }
  }
}

const IndexPage& IndexPageTable::page(uint64_t number) const {
  if (number >= pageCount()) throw FatalError("unexpected end of file");
  std::atomic<uintptr_t>& slot = slots_[number];
  if (uintptr_t held = slot.load(std::memory_order_acquire)) {
    // Marked only while the slot still holds it: a page evicted meanwhile
    // must leave the slot empty, not holding the mark alone.
    if (!(held & kTouched)) {
      uintptr_t expected = held;
      slot.compare_exchange_strong(expected, held | kTouched, std::memory_order_relaxed);
    }
    return *reinterpret_cast<const IndexPage*>(held & ~kTouched);
  }
  return cache_->place(*this, number, read(number));
}

PooledPage IndexPageTable::read(uint64_t number) const {
  const uint64_t start = number * kIndexPageSize;
  const uint64_t length = std::min(kIndexPageSize, size() - start);
  PooledPage page(cache_->pool_.take(), ReturnPage{&cache_->pool_});
  page->length = static_cast<uint32_t>(length);
  const uint64_t got = file_->readAt(start, page->data.data(), length);
  // Git replaces an index by renaming a new file over it, which leaves the
  // open one as it was; only a file cut short or rewritten in place changes
  // under us, and then pages read now would not agree with pages read before.
  if (file_->descriptor() >= 0) {
    struct ::stat status {};
    if (::fstat(file_->descriptor(), &status) != 0 || !sameContent(stampOf(status), stamp_)) {
      throw FatalError("pack index changed since it was opened: " + file_->path());
    }
  }
  if (got < length) throw FatalError("unexpected end of file");
  return page;
}

IndexPage* IndexPagePool::take() {
  void* memory = nullptr;
  {
    std::lock_guard guard(lock_);
    if (free_ != nullptr) {
      memory = free_;
      free_ = free_->next;
    } else {
      if (blocks_.empty() || carved_ == kBlockBytes / sizeof(IndexPage)) {
        void* block = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back(block);
        carved_ = 0;
      }
      memory = static_cast<IndexPage*>(blocks_.back()) + carved_++;
    }
  }
  // Its memory is given as it is first written, outside the lock.
  return new (memory) IndexPage;
}

void IndexPagePool::give(IndexPage* page) noexcept {
  static_assert(sizeof(IndexPage) >= sizeof(FreeLink) && alignof(IndexPage) >= alignof(FreeLink));
  page->~IndexPage();
  std::lock_guard guard(lock_);
  free_ = new (page) FreeLink{free_};
}

IndexPagePool::~IndexPagePool() {
  for (void* block : blocks_) ::munmap(block, kBlockBytes);
}

IndexPageCache::~IndexPageCache() = default;

std::shared_ptr<IndexPageTable> IndexPageCache::table(std::shared_ptr<const SharedFile> file, FileStamp stamp) {
  return std::make_shared<IndexPageTable>(std::move(file), shared_from_this(), stamp);
}

uint64_t IndexPageCache::bytes() const {
  std::lock_guard guard(lock_);
  return held_;
}

IndexPageCache::PageReading::PageReading(IndexPageCache& cache) : cache_(cache) {
  thread_local const size_t shard = std::hash<std::thread::id>()(std::this_thread::get_id()) % kReaderShards;
  // Counted in the epoch it saw, and only if that is still the epoch once
  // counted: a reclaim that moved on meanwhile may not have seen the count.
  for (;;) {
    const uint64_t epoch = cache_.epoch_.load(std::memory_order_seq_cst);
    std::atomic<int64_t>& count = cache_.readers_[epoch & 1][shard].count;
    count.fetch_add(1, std::memory_order_seq_cst);
    if (cache_.epoch_.load(std::memory_order_seq_cst) == epoch) {
      count_ = &count;
      break;
    }
    count.fetch_sub(1, std::memory_order_seq_cst);
  }
  ++readingsHeld;
}

IndexPageCache::PageReading::~PageReading() {
  count_->fetch_sub(1, std::memory_order_seq_cst);
  if (--readingsHeld == 0 && cache_.reclaimDue_.load(std::memory_order_relaxed)) cache_.reclaim();
}

const IndexPage& IndexPageCache::place(const IndexPageTable& table, uint64_t number, PooledPage page) {
  std::lock_guard guard(lock_);
  std::atomic<uintptr_t>& slot = table.slots_[number];
  if (const uintptr_t first = slot.load(std::memory_order_acquire)) {
    return *reinterpret_cast<const IndexPage*>(first & ~IndexPageTable::kTouched);
  }
  IndexPage* placed = page.release();
  slot.store(reinterpret_cast<uintptr_t>(placed), std::memory_order_release);
  held_ += placed->length;
  clock_.push_back(Resident{&table, number});
  // The page just placed is the last the hand reaches. Even when it goes,
  // it is only put aside, so the caller may still read it.
  while (held_ > budget_ && clock_.size() > 1) {
    Resident resident = clock_.front();
    clock_.pop_front();
    std::atomic<uintptr_t>& at = resident.table->slots_[resident.number];
    if (at.load(std::memory_order_relaxed) & IndexPageTable::kTouched) {
      at.fetch_and(~IndexPageTable::kTouched, std::memory_order_relaxed);
      clock_.push_back(resident);
      continue;
    }
    // A reader may mark it touched meanwhile: it holds the page through its
    // reading, and the page is only put aside.
    auto* held = reinterpret_cast<IndexPage*>(at.exchange(0, std::memory_order_acq_rel) & ~IndexPageTable::kTouched);
    if (held == nullptr) continue;
    held_ -= held->length;
    evicted_.emplace_back(held, ReturnPage{&pool_});
  }
  if (evicted_.size() >= kEvictedBatch) reclaimDue_.store(true, std::memory_order_relaxed);
  return *placed;
}

void IndexPageCache::reclaim() {
  std::unique_lock reclaiming(reclaiming_, std::try_to_lock);
  if (!reclaiming) return;  // another thread is at it
  std::vector<PooledPage> batch;
  uint64_t old = 0;
  {
    std::lock_guard guard(lock_);
    batch.swap(evicted_);
    reclaimDue_.store(false, std::memory_order_relaxed);
    old = epoch_.fetch_add(1, std::memory_order_seq_cst);
  }
  // Every page of the batch left its slot before the epoch moved on, so
  // only readings counted in the old epoch can see it (those of the epoch
  // before ended when the previous reclaim moved on from it).
  for (ReaderCount& reader : readers_[old & 1]) {
    while (reader.count.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
}

void IndexPageCache::release(const IndexPageTable& table) {
  std::lock_guard guard(lock_);
  std::erase_if(clock_, [&](const Resident& resident) { return resident.table == &table; });
  for (uint64_t number = 0; number < table.pageCount(); ++number) {
    if (const uintptr_t held = table.slots_[number].load(std::memory_order_relaxed)) {
      held_ -= reinterpret_cast<const IndexPage*>(held & ~IndexPageTable::kTouched)->length;
    }
  }
}

}  // namespace kelvora::git
