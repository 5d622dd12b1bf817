/*
 * Compares the JSON of the reply types with literal text, which pins member order, commas and the
 * empty arrays down to the byte. Hashes come from refOf or a default Ref, and their quoted forms
 * are spliced into the expected strings. The last test builds a tree far deeper than recursion
 * could follow, searches the output for its parts, and then takes the tree apart level by level.
 */
#include "closure/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "closure/reply_descriptions.h"

namespace kelvora::closure {
namespace {

using diff::DiffAction;
using query::CommitOverview;
using query::CommitTreeDiff;

// Marks the first and the last of the 20 bytes, so hex text that is reversed or cut short shows
// up. refOf(1) is written as kRef1.
git::Ref refOf(std::uint8_t first) {
  git::Ref ref;
  ref.bytes[0] = first;
  ref.bytes[19] = 0xAB;
  return ref;
}
// Both constants include their quotes and can stand directly after a colon or inside an array.
const std::string kRef1 = "\"01000000000000000000000000000000000000ab\"";
const std::string kNull = "\"" + std::string(40, '0') + "\"";

TEST(JsonWriter, TreeDiffElementsCarryAllSevenMembersWhateverTheirVariant) {
  const git::Ref ref = refOf(1);
  const diff::DiffWithContext line{diff::makeDiffCommand(DiffAction::DiffNeutral, 0, 0, 1), {"x"}};
  const std::string lineJson = R"({"way":"=","orig_idx":0,"dest_idx":0,"size":1,"sub":[],"data":["x"]})";
  // Ends inside the value of kind. Each expected string goes on with the kind's word and its
  // closing quote.
  const std::string head = R"({"kind":")";
  struct Case {
    CommitTreeDiff element;
    std::string expected;
  };
  // Text, binary and too-large changes share the kind "modification"; only binary, diff and
  // too_large tell them apart, and a change with an empty diff keeps that kind. A tree is
  // "neutral" with its children nested, so an empty tree reads the same as a neutral element.
  const Case cases[] = {
      {query::makeAddElement("a", ref), head + R"(addition","name":"a","hash":)" + kRef1 +
                                            R"(,"binary":false,"children":[],"diff":[],"too_large":0})"},
      {query::makeDelElement("d", ref), head + R"(deletion","name":"d","hash":)" + kRef1 +
                                            R"(,"binary":false,"children":[],"diff":[],"too_large":0})"},
      {query::makeNeutralElement("n", ref), head + R"(neutral","name":"n","hash":)" + kRef1 +
                                                R"(,"binary":false,"children":[],"diff":[],"too_large":0})"},
      {query::makeModifyBinaryElement("b", ref), head + R"(modification","name":"b","hash":)" + kRef1 +
                                                     R"(,"binary":true,"children":[],"diff":[],"too_large":0})"},
      {query::makeModifyElement("m", ref, {line}), head + R"(modification","name":"m","hash":)" + kRef1 +
                                                       R"(,"binary":false,"children":[],"diff":[)" + lineJson + R"(],"too_large":0})"},
      {query::makeModifyElement("e", ref, {}), head + R"(modification","name":"e","hash":)" + kRef1 +
                                                   R"(,"binary":false,"children":[],"diff":[],"too_large":0})"},
      {query::makeTooLargeElement("l", ref, 70000000), head + R"(modification","name":"l","hash":)" + kRef1 +
                                                            R"(,"binary":false,"children":[],"diff":[],"too_large":70000000})"},
      {query::makeTreeElement("t", ref, {query::makeAddElement("a", ref), query::makeTreeElement("u", ref, {})}),
       head + R"(neutral","name":"t","hash":)" + kRef1 + R"(,"binary":false,"children":[)" + head +
           R"(addition","name":"a","hash":)" + kRef1 + R"(,"binary":false,"children":[],"diff":[],"too_large":0},)" + head +
           R"(neutral","name":"u","hash":)" + kRef1 + R"(,"binary":false,"children":[],"diff":[],"too_large":0}],"diff":[],"too_large":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(c.element), c.expected) << c.element.name;
}

TEST(JsonWriter, CommandsWriteTheirActionAndAlwaysASubArray) {
  EXPECT_EQ(toJson(diff::makeDiffCommand(DiffAction::DiffAddition, 1, 2, 3)),
            R"({"way":"+","orig_idx":1,"dest_idx":2,"size":3,"sub":[]})");
  // The outer array has one entry per line. The second line has no ranges and still gets its empty
  // array, which keeps the positions aligned.
  EXPECT_EQ(toJson(diff::makeDiffRefined(DiffAction::DiffDeletion, 4, 5, 2, {{{0, 3}, {5, 6}}, {}})),
            R"({"way":"-","orig_idx":4,"dest_idx":5,"size":2,"sub":[[{"beg":0,"end":3},{"beg":5,"end":6}],[]]})");
  // A refined command with no line lists has the same JSON as a plain one, so a reader of the JSON
  // cannot tell the two forms apart.
  EXPECT_EQ(toJson(diff::makeDiffRefined(DiffAction::DiffNeutral, 0, 0, 0, {})),
            R"({"way":"=","orig_idx":0,"dest_idx":0,"size":0,"sub":[]})");
}

TEST(JsonWriter, ACutLineIsNamedInACutMemberOnlyWhereThereIsOne) {
  const diff::DiffCommand command = diff::makeDiffCommand(DiffAction::DiffAddition, 0, 0, 2);
  EXPECT_EQ(toJson(diff::DiffWithContext{command, {"a", "b"}}),
            R"({"way":"+","orig_idx":0,"dest_idx":0,"size":2,"sub":[],"data":["a","b"]})");
  // Unlike sub, cut is left out when its list is empty, so a reader has to test for its presence.
  // It follows data.
  EXPECT_EQ(toJson(diff::DiffWithContext{command, {"a", "b"}, {{1, 70000}}}),
            R"({"way":"+","orig_idx":0,"dest_idx":0,"size":2,"sub":[],"data":["a","b"],)"
            R"("cut":[{"line":1,"bytes":70000}]})");
}

TEST(JsonWriter, ListsOfAnyLengthKeepOrderAndCommas) {
  // These lengths cover the empty list, one element without a comma, the first comma and a longer
  // run.
  for (std::size_t n : {0u, 1u, 2u, 9u}) {
    std::vector<CommitOverview> list;
    std::string expected = "[";
    for (std::size_t i = 0; i < n; ++i) {
      // Message and timestamp both carry the position, so a changed order shows in the text.
      list.push_back({{}, "m" + std::to_string(i), git::Ref{}, "a", static_cast<std::int64_t>(i)});
      if (i) expected += ',';
      expected += R"({"parent_commit":[],"message":"m)" + std::to_string(i) + R"(","key":)" + kNull +
                  R"(,"author":"a","timestamp":)" + std::to_string(i) + "}";
    }
    expected += "]";
    EXPECT_EQ(toJson(list), expected) << n;
  }
}

TEST(JsonWriter, NumbersKeepTheirFullRangeAndSign) {
  query::CommitDetail detail;
  // The product is -12307334400, and a 32-bit integer ends at -2147483648.
  detail.detailTimestamp = -4102444800LL * 3;  // far outside 32 bits, negative
  detail.detailTimezone = -930;
  // 1LL << 40 is 1099511627776. The two parents differ, so their order is tested too.
  detail.detailParents.push_back({{refOf(1), git::Ref{}}, "p", refOf(1), "x", 1LL << 40});
  EXPECT_EQ(toJson(detail), R"({"message":"","parents_sha":[{"parent_commit":[)" + kRef1 + "," + kNull +
                                R"(],"message":"p","key":)" + kRef1 + R"(,"author":"x","timestamp":1099511627776}],"key":)" +
                                kNull + R"(,"author":"","file_changes":[],"timestamp":-12307334400,"timezone":-930})");
}

TEST(JsonWriter, ErrorRecordIsTheSingleErrorMember) {
  EXPECT_EQ(toJson(ErrorReturn{""}), R"({"error":""})");
  // In the raw literal the backslashes are real characters: the line break must come out as a
  // backslash and an n.
  EXPECT_EQ(toJson(ErrorReturn{"a \"b\"\n"}), R"({"error":"a \"b\"\n"})");
}

TEST(JsonWriter, AVeryDeepTreeIsWrittenWithoutExhaustingTheStack) {
  constexpr int kDepth = 200000;
  CommitTreeDiff root = query::makeTreeElement("0", git::Ref{}, {});
  // Points into the vector of the level above. Each vector gets a single element before the walk
  // goes down, so nothing reallocates under the pointer; a second push on the same level could
  // leave it dangling.
  CommitTreeDiff* at = &root;
  for (int i = 1; i < kDepth; ++i) {
    at->children.push_back(query::makeTreeElement("x", git::Ref{}, {}));
    at = &at->children.back();
  }
  at->children.push_back(query::makeAddElement("leaf", git::Ref{}));
  const std::string json = toJson(root);
  const std::string open = R"({"kind":"neutral","name":"x","hash":)" + kNull + R"(,"binary":false,"children":[)";
  const std::string close = R"(],"diff":[],"too_large":0})";
  std::size_t opens = 0;
  for (std::size_t p = json.find(open); p != std::string::npos; p = json.find(open, p + 1)) ++opens;
  // The root is named "0" and does not match the pattern, which leaves 199999 of the 200000
  // levels.
  EXPECT_EQ(opens, static_cast<std::size_t>(kDepth - 1));
  const std::string leaf = R"("name":"leaf","hash":)" + kNull + R"(,"binary":false,"children":[],"diff":[],"too_large":0})";
  const std::size_t leafAt = json.find(leaf);
  ASSERT_NE(leafAt, std::string::npos);
  std::string closes;
  // The root closes as well, so this count is the full depth, one more than the opens counted
  // above.
  for (int i = 0; i < kDepth; ++i) closes += close;
  // Compares through a bool, because a failed EXPECT_EQ would print both texts, each over five
  // megabytes. Taking the rest up to the end also proves that nothing follows the last close.
  EXPECT_TRUE(json.substr(leafAt + leaf.size()) == closes) << "every level closed once, innermost first";
  // Take the tree apart from the top: its own destructor would recurse as deep as the tree.
  std::vector<CommitTreeDiff> pending;
  pending.swap(root.children);
  while (!pending.empty()) {
    std::vector<CommitTreeDiff> next;
    // One statement for each node: its children move to the next level, then the emptied shells
    // are dropped.
    for (auto& node : pending) next.insert(next.end(), std::make_move_iterator(node.children.begin()),
                                           std::make_move_iterator(node.children.end())),
        node.children.clear();
    // The finished level is now in next and is destroyed at the end of this pass. Its nodes have
    // no children left, so no destructor goes deep.
    pending.swap(next);
  }
}

}  // namespace
}  // namespace kelvora::closure
