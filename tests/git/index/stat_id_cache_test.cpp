/*
 * Follows blob names from a FolderIdsBuilder through StatIdCache, which stores one built set per
 * folder path, and back out by file name and stamp. A name is kept only if its file was last
 * touched well before the read, and it is found only under an identical stamp.
 */
#include "git/index/stat_id_cache.h"

#include <gtest/gtest.h>

namespace kelvora::git {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(StatIdCache, KeepsNamesOnlyForUnchangedStampsOfFilesWrittenWellBeforeTheRead) {
  Ref a = refSha1("a"), b = refSha1("b");
  FileStamp stamp{1, 2, 3, 100 * kSecond, 100 * kSecond};
  // 199 s is one second before the read at 200 s, which is inside the margin; 100 s is far outside
  // it.
  FileStamp racyWrite{1, 7, 3, 199 * kSecond, 100 * kSecond};
  FileStamp racyChange{1, 8, 3, 100 * kSecond, 199 * kSecond};
  FolderIdsBuilder seen;
  // Added out of name order on purpose: both must be found after build.
  seen.add("z", stamp, b, 200 * kSecond);
  seen.add("a", stamp, a, 200 * kSecond);
  // Written within the margin before the read (modified or changed): racy, not kept.
  seen.add("racy1", racyWrite, b, 200 * kSecond);
  seen.add("racy2", racyChange, b, 200 * kSecond);
  StatIdCache cache;
  EXPECT_EQ(cache.folder("/w"), nullptr);
  cache.store("/w", seen.build());
  std::shared_ptr<const FolderIds> ids = cache.folder("/w");
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->find("a", stamp), a);
  EXPECT_EQ(ids->find("z", stamp), b);
  EXPECT_EQ(ids->find("b", stamp), std::nullopt);
  EXPECT_EQ(ids->find("racy1", racyWrite), std::nullopt);
  EXPECT_EQ(ids->find("racy2", racyChange), std::nullopt);
  // Each of these differs from the stored stamp in exactly one field.
  for (FileStamp changed : {FileStamp{1, 9, 3, 100 * kSecond, 100 * kSecond}, FileStamp{1, 2, 4, 100 * kSecond, 100 * kSecond},
                            FileStamp{1, 2, 3, 101 * kSecond, 100 * kSecond}, FileStamp{1, 2, 3, 100 * kSecond, 101 * kSecond}}) {
    EXPECT_EQ(ids->find("a", changed), std::nullopt);
  }
  // The next look replaces the folder's names; files it did not see drop out.
  FolderIdsBuilder next;
  // Same name and stamp but another ref, so the later store must win.
  next.add("a", stamp, b, 300 * kSecond);
  cache.store("/w", next.build());
  EXPECT_EQ(cache.folder("/w")->find("a", stamp), b);
  EXPECT_EQ(cache.folder("/w")->find("z", stamp), std::nullopt);
  EXPECT_EQ(ids->find("z", stamp), b) << "a taken snapshot stays as it was";
}

}  // namespace
}  // namespace kelvora::git
