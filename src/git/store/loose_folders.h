// Which objects/<xx> folders exist, so that reading a packed object need
// not ask the file system for a loose file first. After `git gc` a
// repository has no such folders at all, and a failed open per object
// would cost more than the object's whole read from the pack.
//
// The answer may be up to kLooseFolderListingAge old. That never hides an
// object: a lookup that misses in every pack asks the file system directly.
// It can only let an object that was just written loose, and is also in a
// pack, be read from the pack, with the same bytes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "git/object/ref.h"

namespace kelvora::git {

inline constexpr std::chrono::milliseconds kLooseFolderListingAge{1000};

class LooseFolders {
 public:
  // False only when objects/<first two hex digits of ref> was absent at the
  // last listing, made at most kLooseFolderListingAge ago (listing again if older).
  bool mayHold(std::string_view gitDir, const Ref& ref);

 private:
  void relist(std::string_view gitDir, int64_t now);

  std::array<std::atomic<uint64_t>, 4> present_{};  // bit b: folder of first byte b exists
  std::atomic<int64_t> listedAt_{INT64_MIN};        // steady-clock nanoseconds, INT64_MIN: never
  std::mutex relisting_;
};

}  // namespace kelvora::git
