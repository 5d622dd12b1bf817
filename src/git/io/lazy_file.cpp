#include "git/io/lazy_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvora::git {
namespace {

// Pages read by one pread at most, where a reader asks for many at once.
constexpr uint64_t kLazyFileRun = 64;
// Blocks of at least a huge page lie on huge-page boundaries and ask for
// huge pages: a walk that steps all over a file of tens of megabytes then
// misses no address translation, and filling the block faults a few dozen
// pages instead of thousands.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

LazyFile::LazyFile(std::shared_ptr<const SharedFile> file) : file_(std::move(file)), size_(file_->size()) {
  if (size_ == 0) return;
  const bool huge = size_ >= kHugePage;
  const size_t span = huge ? (size_ + kHugePage - 1) / kHugePage * kHugePage : size_;
  mapped_ = span + (huge ? kHugePage : 0);
  void* mapping = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<char*>(mapping);
  const auto address = reinterpret_cast<uintptr_t>(mapping_);
  block_ = huge ? reinterpret_cast<char*>((address + kHugePage - 1) / kHugePage * kHugePage) : mapping_;
  if (huge) ::madvise(block_, span, MADV_HUGEPAGE);  // a hint: without it the block is still sound
  const uint64_t pages = (size_ + kLazyFilePage - 1) / kLazyFilePage;
  states_ = std::make_unique<std::atomic<uint8_t>[]>(pages);
  for (uint64_t p = 0; p < pages; ++p) states_[p].store(kUnread, std::memory_order_relaxed);
}

LazyFile::LazyFile(std::string_view bytes) : LazyFile(SharedFile::fromBytes(std::string(bytes))) {
  if (size_ == 0) return;
  std::memcpy(block_, file_->bytes().data(), size_);
  for (uint64_t p = 0; p < (size_ + kLazyFilePage - 1) / kLazyFilePage; ++p) {
    states_[p].store(kRead, std::memory_order_relaxed);
  }
  file_.reset();
}

LazyFile::~LazyFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
}

void LazyFile::read(uint64_t first, uint64_t last) const {
  for (uint64_t page = first; page <= last;) {
    uint8_t state = states_[page].load(std::memory_order_acquire);
    if (state == kUnread && states_[page].compare_exchange_strong(state, kReading, std::memory_order_acquire)) {
      // This thread reads the page, and the unread ones after it up to a run.
      uint64_t end = page + 1;
      while (end <= last && end - page < kLazyFileRun) {
        uint8_t next = kUnread;
        if (!states_[end].compare_exchange_strong(next, kReading, std::memory_order_acquire)) break;
        ++end;
      }
      readRun(page, end);
      page = end;
      continue;
    }
    while (state != kRead) {
      states_[page].wait(state, std::memory_order_acquire);
      state = states_[page].load(std::memory_order_acquire);
    }
    ++page;
  }
}

void LazyFile::readRun(uint64_t first, uint64_t end) const {
  const uint64_t offset = first * kLazyFilePage;
  const uint64_t n = std::min(end * kLazyFilePage, size_) - offset;
  uint64_t got = 0;
  try {
    got = file_->readAt(offset, block_ + offset, n);
  } catch (const FatalError&) {
    got = 0;  // the pages hold zeros, which no checksum of the file matches
  }
  if (got < n) whole_.store(false, std::memory_order_release);
  for (uint64_t p = first; p < end; ++p) {
    states_[p].store(kRead, std::memory_order_release);
    states_[p].notify_all();
  }
}

}  // namespace kelvora::git
