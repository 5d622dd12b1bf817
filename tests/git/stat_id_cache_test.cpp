/*
 * Checks that a cached name comes back only for the same path with an equal stamp, and that an
 * insert is dropped when the file was written shortly before it was read. Such a file could be
 * written again without its stamp changing, so the stamp would not prove the content.
 */
#include "git/stat_id_cache.h"

#include <gtest/gtest.h>

namespace kelvora::git {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(StatIdCache, KeepsNamesOnlyForUnchangedStampsOfFilesWrittenWellBeforeTheRead) {
  StatIdCache cache;
  Ref a = refSha1("a"), b = refSha1("b");
  FileStamp stamp{1, 2, 3, 100 * kSecond, 100 * kSecond};
  // The read comes 100 seconds after both times in the stamp, well outside the margin; the racy
  // stamps below leave one second.
  cache.insert("/w/a", stamp, a, 200 * kSecond);
  EXPECT_EQ(cache.find("/w/a", stamp), a);
  EXPECT_EQ(cache.find("/w/b", stamp), std::nullopt);
  // Each stamp differs from the kept one in a single field.
  for (FileStamp changed : {FileStamp{1, 9, 3, 100 * kSecond, 100 * kSecond}, FileStamp{1, 2, 4, 100 * kSecond, 100 * kSecond},
                            FileStamp{1, 2, 3, 101 * kSecond, 100 * kSecond}, FileStamp{1, 2, 3, 100 * kSecond, 101 * kSecond}}) {
    EXPECT_EQ(cache.find("/w/a", changed), std::nullopt);
  }
  // Written within the margin before the read (modified or changed): racy, not kept.
  FileStamp racyWrite{1, 2, 3, 199 * kSecond, 100 * kSecond};
  FileStamp racyChange{1, 2, 3, 100 * kSecond, 199 * kSecond};
  cache.insert("/w/racy1", racyWrite, b, 200 * kSecond);
  cache.insert("/w/racy2", racyChange, b, 200 * kSecond);
  EXPECT_EQ(cache.find("/w/racy1", racyWrite), std::nullopt);
  EXPECT_EQ(cache.find("/w/racy2", racyChange), std::nullopt);
  // A newer name replaces the older one.
  FileStamp later{1, 2, 5, 150 * kSecond, 150 * kSecond};
  cache.insert("/w/a", later, b, 300 * kSecond);
  EXPECT_EQ(cache.find("/w/a", later), b);
  // A path holds one stamp at a time.
  EXPECT_EQ(cache.find("/w/a", stamp), std::nullopt);
}

}  // namespace
}  // namespace kelvora::git
