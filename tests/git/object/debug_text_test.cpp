/*
 * Pins the exact debug text of object locations, pointers, object records and packed refs, then
 * the equality of the same kinds of value. The shows functions take a precedence first, in the
 * manner of Haskell's showsPrec: at 11 a constructor with fields is wrapped in parentheses, at 0
 * it stays bare. showValue and showList give text without outer parentheses, while values nested
 * inside it follow the same rule.
 */
#include "git/object/debug_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvora::git {
namespace {

const std::string kZeros(40, '0');
const std::string kOnes(40, '1');
// A value-initialised Ref holds twenty zero bytes, so its text equals kZeros.
Ref zero() { return Ref{}; }
Ref ones() { return refFromHex(kOnes); }

TEST(DebugText, LocationsAndPointers) {
  // A constructor without fields stays bare even at precedence 11.
  EXPECT_EQ(showsObjectLocation(11, NotFound{}), "NotFound");
  EXPECT_EQ(showsObjectLocation(0, Loose{zero()}), "Loose " + kZeros);
  // The last argument is text to append, and it lands after the closing parenthesis.
  EXPECT_EQ(showsObjectLocation(11, Loose{zero()}, "!"), "(Loose " + kZeros + ")!");
  EXPECT_EQ(showsObjectLocation(0, Packed{zero(), 12}), "Packed " + kZeros + " 12");
  // The top of the unsigned range would come out as -1 if the offset passed through a signed type.
  uint64_t largest = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(showsObjectPtr(0, PtrOfs{largest}), "PtrOfs 18446744073709551615");
  EXPECT_EQ(showsObjectPtr(11, PtrOfs{largest}), "(PtrOfs 18446744073709551615)");
  EXPECT_EQ(showList(std::vector<ObjectPtr>{PtrRef{ones()}, PtrOfs{3}}), "[PtrRef " + kOnes + ",PtrOfs 3]");
  EXPECT_EQ(showList(std::vector<ObjectLocation>{}), "[]");
}

TEST(DebugText, ObjectInfoHeaderDataAndChains) {
  ObjectInfo empty{{ObjectType::TypeBlob, 5, std::nullopt}, "", {}};
  EXPECT_EQ(showValue(empty), "ObjectInfo {oiHeader = (TypeBlob,5,Nothing), oiData = Empty, oiChains = []}");
  // The same pointer appears twice on purpose: as the argument of Just it needs parentheses, as a
  // list element it doesn't.
  ObjectInfo delta{{ObjectType::TypeDeltaOff, 7, PtrOfs{300}}, "ab", {PtrOfs{300}, PtrRef{zero()}}};
  EXPECT_EQ(showsObjectInfo(11, delta),
            "(ObjectInfo {oiHeader = (TypeDeltaOff,7,Just (PtrOfs 300)), oiData = Chunk \"ab\" Empty, oiChains = "
            "[PtrOfs 300,PtrRef " +
                kZeros + "]})");
  // Chunks nest to the right, so a tail that holds a chunk is parenthesised and the closing Empty
  // is not.
  EXPECT_EQ(showsChunkChain(0, {"ab", "cd"}), "Chunk \"ab\" (Chunk \"cd\" Empty)");
  EXPECT_EQ(showsChunkChain(11, {}), "Empty");
}

TEST(DebugText, ObjectsAndRecords) {
  EXPECT_EQ(showValue(Object{Blob{""}}), "Blob Empty");
  EXPECT_EQ(showValue(Object{Blob{"x\n"}}), "Blob (Chunk \"x\\n\" Empty)");
  EXPECT_EQ(showValue(Object{Tree{}}), "Tree []");
  // Byte 0xe9 is shown as the decimal escape \233, and \& keeps the digit after it from being read
  // as part of the number. The C++ literal is split for a like reason: "\xe91" would be a single
  // hex escape.
  EXPECT_EQ(showsObject(11, Object{Tree{{{33188, "a b", zero()}, {-1, "\xe9" "1", ones()}}}}),
            "(Tree [(33188,\"a b\"," + kZeros + "),(-1,\"\\233\\&1\"," + kOnes + ")])");
  CommitAuthor person{"N \"q\"", "m", 1577836800, -700};
  // Record fields are shown at low precedence, so the negative timezone has no parentheses.
  const std::string personText =
      "CommitAuthor {authorName = \"N \\\"q\\\"\", authorMail = \"m\", authorTimestamp = 1577836800, "
      "authorTimezone = -700}";
  EXPECT_EQ(showValue(person), personText);
  EXPECT_EQ(showsCommitAuthor(11, person), "(" + personText + ")");
  CommitInfo info{ones(), {}, person, person, "msg\n"};
  const std::string infoText = "CommitInfo {commitTree = " + kOnes + ", commitParents = [], commitAuthor = " +
                               personText + ", commitCommitter = " + personText + ", commitMessage = \"msg\\n\"}";
  EXPECT_EQ(showValue(Object{Commit{info}}), "Commit (" + infoText + ")");
  EXPECT_EQ(showsObject(11, Object{Commit{info}}), "(Commit (" + infoText + "))");
  TagInfo tag{zero(), ObjectType::TypeCommit, "v1", person, ""};
  EXPECT_EQ(showValue(Object{Tag{tag}}), "Tag (TagInfo {tagRef = " + kZeros +
                                             ", tagObjectType = TypeCommit, tagBlob = \"v1\", tagName = " + personText +
                                             ", tagS = \"\"})");
}

TEST(DebugText, PackedRefKinds) {
  EXPECT_EQ(showValue(PackedRefKind{RefRemote{"origin", {{zero(), "main"}}}}),
            "RefRemote \"origin\" [(" + kZeros + ",\"main\")]");
  EXPECT_EQ(showsPackedRefKind(11, RefTag{ones(), "v1"}), "(RefTag " + kOnes + " \"v1\")");
  EXPECT_EQ(showList(std::vector<PackedRefKind>{RefLocal{zero(), "m"}, RefOther{zero(), ""}}),
            "[RefLocal " + kZeros + " \"m\",RefOther " + kZeros + " \"\"]");
}

TEST(ObjectRecords, EqualityComparesConstructorThenFields) {
  EXPECT_NE(Object{Blob{""}}, Object{Tree{}});
  EXPECT_EQ(Object{Tree{}}, Object{emptyTree()});
  // Both commits have the same two parents in a different order, so equality must respect the
  // sequence.
  CommitInfo a{zero(), {zero(), ones()}, {}, {}, ""};
  CommitInfo b{zero(), {ones(), zero()}, {}, {}, ""};
  EXPECT_NE(a, b);
  // The refs match here, so only the constructor can tell the two locations apart.
  EXPECT_NE((ObjectLocation{Loose{zero()}}), (ObjectLocation{Packed{zero(), 0}}));
  EXPECT_NE((ObjectLocation{Packed{zero(), 1}}), (ObjectLocation{Packed{zero(), 2}}));
  EXPECT_EQ(ObjectLocation{NotFound{}}, ObjectLocation{NotFound{}});
  ObjectInfo plain{{ObjectType::TypeBlob, 1, std::nullopt}, "x", {}};
  // Differs from plain only in the header's optional pointer.
  ObjectInfo withBase{{ObjectType::TypeBlob, 1, PtrOfs{1}}, "x", {}};
  EXPECT_NE(plain, withBase);
  EXPECT_NE((PackedRefKind{RefLocal{zero(), "x"}}), (PackedRefKind{RefTag{zero(), "x"}}));
  EXPECT_NE((RefRemote{"o", {{zero(), "a"}, {ones(), "b"}}}), (RefRemote{"o", {{ones(), "b"}, {zero(), "a"}}}));
}

}  // namespace
}  // namespace kelvora::git
