// The table of commit links that walks without a commit-graph fill: what
// goes in comes out, a commit that picks a taken slot takes it over, and
// nothing is found for a commit never put in.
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

}  // namespace
}  // namespace kelvora::git
