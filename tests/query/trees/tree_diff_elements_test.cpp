/*
 * Builds small change trees by hand with the make functions and checks flattening, filtering and
 * inversion on them, with no repository involved. Flattening turns a tree into a list of leaves
 * named by full path, and the change list is that list without the unchanged files. Inversion
 * gives back a tree, so its result can be flattened, or inverted again to get the first tree. The
 * refs only have to differ from each other, since no object is read through them.
 */
#include "query/trees/tree_diff_elements.h"

#include <gtest/gtest.h>

#include "git/object/ref.h"

namespace kelvora::query {
namespace {

// Only the first byte carries the number, so 0 to 255 give different refs, and 256 would equal
// refOf(0).
Ref refOf(int n) {
  Ref r;
  r.bytes[0] = static_cast<uint8_t>(n);
  return r;
}

std::vector<std::string> names(const std::vector<CommitTreeDiff>& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e.name);
  return out;
}

diff::DiffWithContext step(diff::DiffCommand command, std::vector<std::string> lines) {
  return diff::DiffWithContext{std::move(command), std::move(lines)};
}

TEST(TreeDiffElements, FlatteningNamesLeavesByFullPathAndTheChangeListKeepsChangedFiles) {
  CommitTreeDiff modified = makeModifyElement("main.c", refOf(3), {step(diff::makeDiffCommand(diff::DiffAction::DiffAddition, 0, 0, 1), {"x"})});
  CommitTreeDiff root = makeTreeElement(
      "", refOf(0),
      {makeAddElement("README", refOf(1)), makeTreeElement("doc", refOf(2), {}),
       makeTreeElement("src", refOf(4), {modified, makeNeutralElement("util.c", refOf(5))}),
       makeTreeElement("a", refOf(6), {makeTreeElement("b", refOf(7), {makeDelElement("c", refOf(8))})})});
  std::vector<CommitTreeDiff> flat = flattenTreeDiff(root);
  // Leaves come in child order, not sorted, so "/src" stays ahead of "/a". The empty folder "doc"
  // leaves no row, and the unchanged "util.c" is still listed here.
  EXPECT_EQ(names(flat), (std::vector<std::string>{"/README", "/src/main.c", "/src/util.c", "/a/b/c"}));
  EXPECT_EQ(flat[1].diff, modified.diff);
  EXPECT_EQ(flat[1].ref, refOf(3));
  EXPECT_EQ(names(changedFiles(root)), (std::vector<std::string>{"/README", "/src/main.c", "/a/b/c"}));
  EXPECT_TRUE(changedFiles(makeTreeElement("", refOf(0), {})).empty());
  // A root that is itself a leaf keeps its bare name. The "/" comes from flattenUnderPath, even
  // when the path before it is empty.
  EXPECT_EQ(names(flattenTreeDiff(makeAddElement("x", refOf(1)))), std::vector<std::string>{"x"});
  EXPECT_EQ(names(flattenUnderPath("", makeAddElement("x", refOf(1)))), std::vector<std::string>{"/x"});
  EXPECT_EQ(names(flattenUnderPath("/a", makeAddElement("x", refOf(1)))), std::vector<std::string>{"/a/x"});
}

TEST(TreeDiffElements, AFolderTwoThousandDeepFlattensAndInvertsWithoutRecursion) {
  CommitTreeDiff leaf = makeAddElement("f", refOf(1));
  for (int i = 0; i < 2000; ++i) leaf = makeTreeElement("d", refOf(2), {std::move(leaf)});
  CommitTreeDiff root = makeTreeElement("", refOf(0), {std::move(leaf)});
  std::vector<CommitTreeDiff> flat = changedFiles(invertTreeDiff(root));
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].variant, CommitTreeDiff::Variant::DelElement);
  // Each of the 2000 folders adds "/d" and the file adds "/f", so the name has 4000 + 2 bytes.
  EXPECT_EQ(flat[0].name.size(), 2000u * 2 + 2);
}

TEST(TreeDiffElements, InversionSwapsSidesAtEveryDepthAndTwiceIsTheSame) {
  using diff::DiffAction;
  diff::SubModifications sub{{diff::SubModification{1, 2}}};
  CommitTreeDiff modified = makeModifyElement(
      "m", refOf(3),
      {step(diff::makeDiffRefined(DiffAction::DiffDeletion, 4, 4, 1, sub), {"old"}),
       step(diff::makeDiffRefined(DiffAction::DiffAddition, 4, 4, 1, sub), {"new"}),
       step(diff::makeDiffCommand(DiffAction::DiffNeutral, 10, 12, 3), {"a", "b", "c"})});
  CommitTreeDiff root = makeTreeElement(
      "", refOf(0), {makeTreeElement("d", refOf(1), {makeAddElement("a", refOf(4)), makeDelElement("b", refOf(5))}),
                     modified, makeModifyBinaryElement("bin", refOf(6)), makeNeutralElement("n", refOf(7))});
  CommitTreeDiff inverted = invertTreeDiff(root);
  // The add and the delete trade places two levels down, while names, refs and child order stay.
  EXPECT_EQ(inverted.children[0].children[0], makeDelElement("a", refOf(4)));
  EXPECT_EQ(inverted.children[0].children[1], makeAddElement("b", refOf(5)));
  const auto& d = inverted.children[1].diff;
  EXPECT_EQ(d[0], step(diff::makeDiffRefined(DiffAction::DiffAddition, 4, 4, 1, sub), {"old"}));
  EXPECT_EQ(d[1], step(diff::makeDiffRefined(DiffAction::DiffDeletion, 4, 4, 1, sub), {"new"}));
  // The steps above have 4 on both sides, so only this one shows the positions being swapped: 10,
  // 12 becomes 12, 10.
  EXPECT_EQ(d[2], step(diff::makeDiffCommand(DiffAction::DiffNeutral, 12, 10, 3), {"a", "b", "c"}));
  // A binary modification and an unchanged file carry nothing that tells old from new, so they
  // come back equal.
  EXPECT_EQ(inverted.children[2], root.children[2]);
  EXPECT_EQ(inverted.children[3], root.children[3]);
  EXPECT_EQ(invertTreeDiff(inverted), root);
}

}  // namespace
}  // namespace kelvora::query
