/*
 * Keeps a 256-bit map of the two-digit folders under objects, one bit per first byte of an object
 * name, and answers lookups from it. A lookup that finds the map unset or too old rebuilds it
 * first, under the lock.
 */
#include "git/store/loose_folders.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kObjects = "objects";
constexpr int kBitsPerWord = 64;

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Uppercase digits give -1, so relist skips a folder named "AB".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool LooseFolders::mayHold(std::string_view gitDir, const Ref& ref) {
  int64_t now = steadyNanos();
  int64_t maxAge = std::chrono::duration_cast<std::chrono::nanoseconds>(kLooseFolderListingAge).count();
  int64_t listedAt = listedAt_.load(std::memory_order_acquire);
  // The never-listed mark is tested first because subtracting INT64_MIN would overflow.
  if (listedAt == INT64_MIN || now - listedAt > maxAge) {
    // One thread lists; the others meanwhile take the safe answer.
    std::unique_lock lock(relisting_, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    relist(gitDir, now);
  }
  // First byte 0xab is 171: word 2, bit 43.
  int b = refFirstByte(ref);
  return (present_[b / kBitsPerWord].load(std::memory_order_relaxed) >> (b % kBitsPerWord)) & 1;
}

void LooseFolders::relist(std::string_view gitDir, int64_t now) {
  std::array<uint64_t, 4> bits{};
  // A missing objects folder holds nothing; one that cannot be listed fails
  // the read that asked (as opening its files would).
  for (const FolderEntry& entry : listFolderIfExists(pathJoin(gitDir, kObjects))) {
    if (entry.name.size() != 2 || !entry.isFolder) continue;
    int high = hexValue(entry.name[0]), low = hexValue(entry.name[1]);
    if (high < 0 || low < 0) continue;
    int b = high * 16 + low;
    bits[b / kBitsPerWord] |= uint64_t{1} << (b % kBitsPerWord);
  }
  for (size_t i = 0; i < bits.size(); ++i) present_[i].store(bits[i], std::memory_order_relaxed);
  // Stored last, with release, so a thread that acquires this time also sees the bits above. If
  // listing throws, the old time stays and a later call retries.
  listedAt_.store(now, std::memory_order_release);
}

}  // namespace kelvora::git
