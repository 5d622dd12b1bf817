#include "git/allocator_tuning.h"

#include <malloc.h>

#include <cstddef>
#include <mutex>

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

}  // namespace kelvora::git
