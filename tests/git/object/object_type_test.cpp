/*
 * Checks the mapping between object types, their numeric codes and their words, then the stepping
 * and ranges built on those codes. Code 5 belongs to no type, so a range can run across a gap.
 * Ranges are read lazily: an element without a type fails when it is dereferenced, and iteration
 * can go on past it. firstElements turns such failures into text so that one expected list can
 * show both outcomes.
 */
#include "git/object/object_type.h"

#include <gtest/gtest.h>

#include "support/fatal_message.h"

namespace kelvora::git {
namespace {

using testing::fatalMessage;
using enum ObjectType;

constexpr ObjectType kAll[] = {TypeTree, TypeBlob, TypeCommit, TypeTag, TypeDeltaOff, TypeDeltaRef};

TEST(ObjectType, CodesAndWordsRoundTrip) {
  EXPECT_EQ(objectTypeToCode(TypeCommit), 1);
  EXPECT_EQ(objectTypeToCode(TypeTree), 2);
  EXPECT_EQ(objectTypeToCode(TypeBlob), 3);
  EXPECT_EQ(objectTypeToCode(TypeTag), 4);
  EXPECT_EQ(objectTypeToCode(TypeDeltaOff), 6);
  EXPECT_EQ(objectTypeToCode(TypeDeltaRef), 7);
  for (ObjectType type : kAll) EXPECT_EQ(objectTypeFromCode(objectTypeToCode(type)), type);
  for (ObjectType type : {TypeTree, TypeBlob, TypeCommit, TypeTag}) {
    // The dereference relies on the four non-delta types having a word; TypeDeltaOff below has
    // none.
    EXPECT_EQ(objectTypeFromName(*objectTypeWord(type)), type);
    EXPECT_FALSE(objectTypeIsDelta(type));
  }
  EXPECT_EQ(objectTypeFromName("tree"), TypeTree);
  EXPECT_FALSE(objectTypeWord(TypeDeltaOff));
  EXPECT_TRUE(objectTypeIsDelta(TypeDeltaRef));
}

TEST(ObjectType, BadCodesAndWordsFail) {
  // 0 and 8 lie just outside the codes in use, and 5 is the hole between TypeTag and TypeDeltaOff.
  for (int code : {0, 5, 8, -1}) {
    EXPECT_EQ(fatalMessage([&] { objectTypeFromCode(code); }), "not a valid object: " + std::to_string(code));
  }
  // Matching is exact in case and length, so near misses, a trailing space and the constructor's
  // own name all fail.
  for (const char* word : {"Tree", "blobs", "blo", "tag ", "", "TypeTree"}) {
    EXPECT_EQ(fatalMessage([&] { objectTypeFromName(word); }), "unknown object type") << word;
  }
}

TEST(ObjectType, DebugTextNeverParenthesised) {
  EXPECT_EQ(showsObjectType(11, TypeDeltaOff, "!"), "TypeDeltaOff!");
  EXPECT_EQ(showObjectTypeList({TypeTree, TypeBlob}), "[TypeTree,TypeBlob]");
  EXPECT_EQ(showObjectTypeList({}), "[]");
}

// Reads at most `limit` elements, writing "!<message>" for one without a kind.
std::vector<std::string> firstElements(const ObjectTypeRange& range, size_t limit) {
  std::vector<std::string> out;
  // The limit is what ends the loop for ranges that have no end of their own.
  for (auto it = range.begin(); it != range.end() && out.size() < limit; ++it) {
    try {
      // Only the dereference sits inside the try, so after a failure the loop still advances to
      // the next code.
      out.push_back(showsObjectType(0, *it));
    } catch (const FatalError& error) {
      out.push_back(std::string("!") + error.what());
    }
  }
  return out;
}

TEST(ObjectType, SteppingAndRangesGoByCode) {
  EXPECT_EQ(objectTypeNext(TypeCommit), TypeTree);
  EXPECT_EQ(objectTypePrevious(TypeTree), TypeCommit);
  EXPECT_EQ(objectTypeNext(TypeDeltaOff), TypeDeltaRef);
  // TypeTag is 4, and stepping adds one to the code without skipping the hole to reach
  // TypeDeltaOff at 6.
  EXPECT_EQ(fatalMessage([] { objectTypeNext(TypeTag); }), "not a valid object: 5");
  EXPECT_EQ(fatalMessage([] { objectTypePrevious(TypeCommit); }), "not a valid object: 0");
  EXPECT_EQ(fatalMessage([] { objectTypeNext(TypeDeltaRef); }), "not a valid object: 8");

  using V = std::vector<std::string>;
  EXPECT_EQ(firstElements(objectTypeRangeFromTo(TypeCommit, TypeTag), 10),
            (V{"TypeCommit", "TypeTree", "TypeBlob", "TypeTag"}));
  EXPECT_EQ(firstElements(objectTypeRangeFromTo(TypeTree, TypeCommit), 10), V{});
  EXPECT_EQ(firstElements(objectTypeRangeFromTo(TypeTag, TypeDeltaRef), 10),
            (V{"TypeTag", "!not a valid object: 5", "TypeDeltaOff", "TypeDeltaRef"}));
  // With no upper bound the range runs past the last type, from 7 to 8, and the limit of 2 stops
  // the reading.
  EXPECT_EQ(firstElements(objectTypeRangeFrom(TypeDeltaRef), 2), (V{"TypeDeltaRef", "!not a valid object: 8"}));
  // The step is the second code minus the first: 3 - 1 = 2 gives 1, 3, 5, 7, and 5 has no type.
  EXPECT_EQ(firstElements(objectTypeRangeFromThenTo(TypeCommit, TypeBlob, TypeDeltaRef), 10),
            (V{"TypeCommit", "TypeBlob", "!not a valid object: 5", "TypeDeltaRef"}));
  // A second code below the first makes the range descend: 4, 3, 2, 1, with the end included.
  EXPECT_EQ(firstElements(objectTypeRangeFromThenTo(TypeTag, TypeBlob, TypeCommit), 10),
            (V{"TypeTag", "TypeBlob", "TypeTree", "TypeCommit"}));
  // c3 beyond b in the wrong direction: a alone, or nothing.
  EXPECT_EQ(firstElements(objectTypeRangeFromThenTo(TypeTree, TypeTag, TypeBlob), 10), V{"TypeTree"});
  // The step is 4 - 2 = 2, upwards, and the start at 2 is already past the end at 1, so not even
  // the first element appears.
  EXPECT_EQ(firstElements(objectTypeRangeFromThenTo(TypeTree, TypeTag, TypeCommit), 10), V{});
  // Equal first and second kinds repeat without end.
  EXPECT_EQ(firstElements(objectTypeRangeFromThenTo(TypeTree, TypeTree, TypeTag), 3),
            (V{"TypeTree", "TypeTree", "TypeTree"}));
  // Descends 3, 2, 1, 0 with no lower bound, so the failure at 0 is an element like the others.
  EXPECT_EQ(firstElements(objectTypeRangeFromThen(TypeBlob, TypeTree), 4),
            (V{"TypeBlob", "TypeTree", "TypeCommit", "!not a valid object: 0"}));
}

}  // namespace
}  // namespace kelvora::git
