// The table of commit links that walks without a commit-graph fill: what
// goes in comes out, a commit that picks a taken slot takes it over,
// nothing is found for a commit never put in, and the slots grow with the
// commits put in, keeping them, up to the bound.
#include "git/graph/commit_links.h"

#include <gtest/gtest.h>

namespace kelvora::git {
namespace {

Ref refOf(uint8_t first, uint8_t last) {
  Ref ref;
  ref.bytes.front() = first;
  ref.bytes.back() = last;
  return ref;
}

TEST(CommitLinkTable, KeepsEachCommitsTreeAndFirstParentUntilAnotherTakesItsSlot) {
  CommitLinkTable table;
  const Ref commit = refOf(1, 1);
  EXPECT_FALSE(table.find(commit));
  const CommitLinks child{refOf(2, 0), refOf(3, 0)};
  const CommitLinks root{refOf(4, 0), std::nullopt};
  table.insert(commit, child);
  table.insert(refOf(5, 0), root);
  EXPECT_EQ(table.find(commit), child);
  EXPECT_EQ(table.find(refOf(5, 0)), root);
  // Same first bytes, so the same slot: the newer one holds it.
  const Ref rival = refOf(1, 2);
  EXPECT_FALSE(table.find(rival));
  table.insert(rival, root);
  EXPECT_EQ(table.find(rival), root);
  EXPECT_FALSE(table.find(commit));
  // The empty slots are zero bytes; the zero name is no commit.
  EXPECT_FALSE(table.find(Ref{}));
}

// A name whose first bytes (the slot's pick) are `n`.
Ref refNumber(uint32_t n) {
  Ref ref;
  for (size_t i = 0; i < 4; ++i) ref.bytes[i] = static_cast<uint8_t>(n >> (8 * i));
  ref.bytes[19] = 7;
  return ref;
}

TEST(CommitLinkTable, GrowsWithTheCommitsPutInUpToItsBound) {
  CommitLinkTable table;
  EXPECT_EQ(table.capacity(), 0u);
  table.insert(refNumber(0), CommitLinks{refNumber(1), std::nullopt});
  EXPECT_EQ(table.capacity(), kFirstCommitLinkSlots);
  for (uint32_t n = 1; n < 3000; ++n) table.insert(refNumber(n), CommitLinks{refNumber(n + 1), refNumber(n - 1)});
  EXPECT_EQ(table.capacity(), 2 * kFirstCommitLinkSlots);
  for (uint32_t n = 1; n < 3000; ++n) {
    ASSERT_EQ(table.find(refNumber(n)), (CommitLinks{refNumber(n + 1), refNumber(n - 1)})) << n;
  }
  EXPECT_EQ(table.find(refNumber(0)), (CommitLinks{refNumber(1), std::nullopt}));
  for (uint32_t n = 3000; n < 2 * kMaxCommitLinkSlots; ++n) table.insert(refNumber(n), CommitLinks{});
  EXPECT_EQ(table.capacity(), kMaxCommitLinkSlots);
  EXPECT_EQ(table.find(refNumber(2 * kMaxCommitLinkSlots - 1)), CommitLinks{});
  EXPECT_FALSE(table.find(refNumber(5)));  // its slot went to a later commit
}

}  // namespace
}  // namespace kelvora::git
