#include "git/io/allocator_tuning.h"

#include <malloc.h>

#include <cstddef>

namespace kelvora::git {
namespace {

// glibc's largest heap threshold on 64-bit systems: larger buffers are mapped
// on their own, and unmapped when freed, whatever is asked.
constexpr int kHeapUpTo = 32 << 20;
// Freed memory at the top of the heap kept before any is handed back: a few
// times the delta-base cache's budget, so that the cache's churn stays on
// pages already faulted in.
constexpr int kKeepFreed = 256 << 20;

}  // namespace

void tuneAllocatorForObjects() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kHeapUpTo);
    mallopt(M_TRIM_THRESHOLD, kKeepFreed);
  });
}

void tuneAllocatorForServer() { mallopt(M_ARENA_MAX, kServerArenas); }

AllocatorTrim::AllocatorTrim(std::chrono::milliseconds idle, std::chrono::milliseconds busy)
    : idle_(idle), busy_(busy), lastTrim_(std::chrono::steady_clock::now()), thread_([this] { run(); }) {}

AllocatorTrim::~AllocatorTrim() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

AllocatorTrim::Request::Request(AllocatorTrim& trim) : trim_(trim) {
  std::lock_guard lock(trim_.mutex_);
  ++trim_.running_;
  trim_.usedSinceTrim_ = true;
}

AllocatorTrim::Request::~Request() {
  {
    std::lock_guard lock(trim_.mutex_);
    --trim_.running_;
    trim_.lastEnd_ = std::chrono::steady_clock::now();
  }
  trim_.wake_.notify_all();
}

int AllocatorTrim::trims() const {
  std::lock_guard lock(mutex_);
  return trims_;
}

void AllocatorTrim::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || usedSinceTrim_; });
    if (stopping_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool idle = running_ == 0 && now - lastEnd_ >= idle_;
    const bool due = now - lastTrim_ >= busy_;
    if (!idle && !due) {
      // The earlier of the two moments a trim could be due.
      const auto idleAt = running_ == 0 ? lastEnd_ + idle_ : now + idle_;
      wake_.wait_until(lock, std::min(idleAt, lastTrim_ + busy_), [&] { return stopping_; });
      continue;
    }
    usedSinceTrim_ = running_ > 0;
    lastTrim_ = now;
    ++trims_;
    // Outside the lock: requests must not wait for it to start or end.
    lock.unlock();
    malloc_trim(0);
    lock.lock();
    lastTrim_ = std::chrono::steady_clock::now();
  }
}

}  // namespace kelvora::git
