// The pages of pack index files that lookups have read, kept within one
// byte budget for all the indexes of a repository.
//
// An index is read a page at a time with pread, never mapped and never read
// whole: a lookup touches three or four pages (a few names of its fan-out
// bucket, its CRC word, its offset word), so a process that looks up a few
// objects costs a few pages, whatever the size of the pack, and a file cut
// short under the program fails the lookups that reach past the cut
// instead of killing the process.
//
// Each open index has one table of page slots, read without a lock or a
// reference count (see IndexPageCache). Misses read the page outside any
// lock; only placing it in the table and evicting others to keep the budget
// take the cache's lock. Eviction is a clock over the resident pages: a page
// touched since the hand last passed it gets another round.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "git/io/file_reader.h"
#include "git/io/file_system.h"

namespace kelvora::git {

// Bytes read per page: the system's page, so a cold page costs one read.
inline constexpr uint64_t kIndexPageSize = 4096;
// What the pages of all the indexes of a repository may hold at once. A
// request that looks up a few objects holds a few pages, whatever the size
// of the pack. A walk down a long history without a commit-graph looks up
// names all over its pack's index (a million commits: an index of 130 to
// 260 MB), and a page not held costs a read at each lookup that meets it:
// held to 128 MiB, a walk over a 134 MB index took 1.2 times as long as with
// the whole index in memory. So the budget holds the index of such a
// repository whole, once touched, and bounds anything larger.
inline constexpr uint64_t kIndexPageBudget = uint64_t{256} << 20;

// One page of an index file: its bytes (shorter than a page only at the end of the file).
// Aligned for the link a free page holds (IndexPagePool).
struct alignas(alignof(void*)) IndexPage {
  // Held in the page itself, so that a page is one allocation.
  std::array<char, kIndexPageSize> data;
  uint32_t length = 0;
  std::string_view bytes() const { return std::string_view(data.data(), length); }
};

// Where the pages' memory comes from: blocks of many pages, a page freed
// going back to be read into again. Pages live long and come one at a time
// on whichever thread missed them; taken from the allocator one by one, they
// would sit among the short-lived allocations of every thread's heap, which
// then grows by a page at a time, each a system call that stalls every
// other thread's page faults, thousands of times in a walk.
class IndexPagePool {
 public:
  IndexPagePool() = default;
  ~IndexPagePool();
  IndexPagePool(const IndexPagePool&) = delete;
  IndexPagePool& operator=(const IndexPagePool&) = delete;
  // A page to read into (its bytes as they were).
  IndexPage* take();
  // Takes the page back; allocates nothing, so a page's deleter cannot throw.
  void give(IndexPage* page) noexcept;

 private:
  // Mapped apart from the allocator's heaps, which then hold only what a
  // request frees again.
  static constexpr size_t kBlockBytes = size_t{4} << 20;
  // A page given back holds the link to the next one given back before it.
  struct FreeLink {
    FreeLink* next;
  };
  std::mutex lock_;
  FreeLink* free_ = nullptr;
  std::vector<void*> blocks_;
  size_t carved_ = 0;  // pages of the last block handed out
};

// A page that goes back to its pool when dropped.
struct ReturnPage {
  IndexPagePool* pool = nullptr;
  void operator()(IndexPage* page) const noexcept { pool->give(page); }
};
using PooledPage = std::unique_ptr<IndexPage, ReturnPage>;

class IndexPageCache;

// The pages of one open index file. Made by IndexPageCache::table.
class IndexPageTable {
 public:
  IndexPageTable(std::shared_ptr<const SharedFile> file, std::shared_ptr<IndexPageCache> cache, FileStamp stamp);
  ~IndexPageTable();
  IndexPageTable(const IndexPageTable&) = delete;
  IndexPageTable& operator=(const IndexPageTable&) = delete;

  // The size of the file when it was opened.
  uint64_t size() const { return file_->size(); }
  uint64_t pageCount() const { return (size() + kIndexPageSize - 1) / kIndexPageSize; }
  IndexPageCache& cache() const { return *cache_; }
  // The file's stamp when it was opened.
  const FileStamp& stamp() const { return stamp_; }
  // Page `number` (below pageCount()), read from the file when it is not
  // held; only for a thread inside a PageReading of this table's cache, and
  // valid until it leaves it. Throws FatalError "unexpected end of file"
  // when the file has been cut short, "pack index changed since it was
  // opened: <path>" when it was rewritten in place, and the read's own error
  // when the system fails it.
  const IndexPage& page(uint64_t number) const;

 private:
  friend class IndexPageCache;
  PooledPage read(uint64_t number) const;
  std::shared_ptr<const SharedFile> file_;
  std::shared_ptr<IndexPageCache> cache_;
  FileStamp stamp_;  // of the file when opened (zero for bytes in memory)
  // A page's address, with kTouched set by a reader that found it there
  // since the clock hand last passed (in the slot, not the page: the slot
  // is read anyway, the page's flag would cost a cache miss of its own).
  // Pages in slots belong to the table; evicted ones to the cache.
  static constexpr uintptr_t kTouched = 1;
  std::unique_ptr<std::atomic<uintptr_t>[]> slots_;
};

// The budget and the clock shared by the page tables of a repository's indexes.
//
// Readers find pages without a lock or a reference count: a thread reads
// pages only inside a PageReading, which counts it in the current epoch.
// An evicted page is put aside, and freed only once the epoch has moved on
// and every reading counted in the old one has ended (readings last one
// lookup, microseconds), so no page is freed under a reader.
class IndexPageCache : public std::enable_shared_from_this<IndexPageCache> {
 public:
  explicit IndexPageCache(uint64_t budget = kIndexPageBudget) : budget_(budget) {}
  ~IndexPageCache();
  // A page table for `file`, whose stamp when opened was `stamp`.
  std::shared_ptr<IndexPageTable> table(std::shared_ptr<const SharedFile> file, FileStamp stamp = {});
  // Bytes of the pages held now.
  uint64_t bytes() const;

  // The span of one lookup's page reads on this thread.
  class PageReading {
   public:
    explicit PageReading(IndexPageCache& cache);
    ~PageReading();
    PageReading(const PageReading&) = delete;
    PageReading& operator=(const PageReading&) = delete;

   private:
    IndexPageCache& cache_;
    std::atomic<int64_t>* count_ = nullptr;
  };

 private:
  friend class IndexPageTable;
  // Puts `page` in slot `number` of `table` unless another thread did first,
  // evicting pages past the budget; gives the page the slot holds.
  const IndexPage& place(const IndexPageTable& table, uint64_t number, PooledPage page);
  // Frees the evicted pages once no reading can still see them.
  void reclaim();
  // A page placed in a table. A table takes its pages off the clock as it
  // goes (release), so the table of every page on the clock is alive.
  struct Resident {
    const IndexPageTable* table = nullptr;
    uint64_t number = 0;
  };
  // Takes the pages of `table` off the clock and the budget as it goes.
  void release(const IndexPageTable& table);

  // Evicted pages put aside before they are freed in one go.
  static constexpr size_t kEvictedBatch = 256;
  static constexpr size_t kReaderShards = 32;
  struct alignas(64) ReaderCount {
    std::atomic<int64_t> count{0};
  };
  const uint64_t budget_;
  mutable std::mutex lock_;
  std::deque<Resident> clock_;  // front: where the hand is
  uint64_t held_ = 0;
  IndexPagePool pool_;  // outlives the pages below
  std::vector<PooledPage> evicted_;  // off their slots, not yet freed
  std::atomic<bool> reclaimDue_{false};
  std::mutex reclaiming_;  // one reclaim at a time
  std::atomic<uint64_t> epoch_{0};
  ReaderCount readers_[2][kReaderShards];  // by epoch parity, then by thread
};

}  // namespace kelvora::git
