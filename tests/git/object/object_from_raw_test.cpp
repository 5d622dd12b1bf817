/*
 * Checks how an object type, an optional delta pointer and raw bytes become a typed object or
 * nullopt. The given type selects the parser, and a body that does not parse gives an absent
 * result instead of a fatal error.
 */
#include "git/object/object_from_raw.h"

#include <gtest/gtest.h>

namespace kelvora::git {
namespace {

using namespace std::string_literals;

const std::string kCommit =
    "tree " + std::string(40, 'a') + "\nauthor A <a@x> 1 +0000\ncommitter C <c@x> 2 +0100\n\nmessage\n";

TEST(ObjectFromRaw, TypesEachBodyOrGivesAbsent) {
  Ref some = refFromHexString(std::string(40, 'b'));
  std::optional<ObjectPtr> none;
  EXPECT_EQ(objectFromRaw(ObjectType::TypeBlob, none, ""), Object(Blob{}));
  // Commit text passed as a blob stays a blob, since the type decides and the content is not
  // inspected.
  EXPECT_EQ(objectFromRaw(ObjectType::TypeBlob, none, kCommit), Object(Blob{kCommit}));
  EXPECT_EQ(objectFromRaw(ObjectType::TypeTree, none, ""), Object(Tree{}));
  // The s suffix keeps the NUL between name and ref, which a plain C string would lose. The ref
  // follows as 20 raw bytes, not as hex.
  std::string entry = "100644 a.txt\0"s + refToBinary(some);
  EXPECT_EQ(objectFromRaw(ObjectType::TypeTree, none, entry), Object(Tree{{TreeEntry{0100644, "a.txt", some}}}));
  // Dropping one byte leaves 19 for the ref, and the whole tree is refused.
  EXPECT_EQ(objectFromRaw(ObjectType::TypeTree, none, entry.substr(0, entry.size() - 1)), std::nullopt);
  auto commit = objectFromRaw(ObjectType::TypeCommit, none, kCommit);
  ASSERT_TRUE(commit && std::holds_alternative<Commit>(*commit));
  EXPECT_EQ(std::get<Commit>(*commit).info.commitMessage, "message\n");
  // The tree line has to come first, so a leading parent line makes the commit unreadable.
  EXPECT_EQ(objectFromRaw(ObjectType::TypeCommit, none, "parent x\n" + kCommit), std::nullopt);
  // A delta pointer or a delta type means the bytes are not an object yet.
  EXPECT_EQ(objectFromRaw(ObjectType::TypeCommit, ObjectPtr(PtrOfs{5}), kCommit), std::nullopt);
  EXPECT_EQ(objectFromRaw(ObjectType::TypeBlob, ObjectPtr(PtrRef{some}), "x"), std::nullopt);
  EXPECT_EQ(objectFromRaw(ObjectType::TypeDeltaOff, none, "x"), std::nullopt);
  EXPECT_EQ(objectFromRaw(ObjectType::TypeDeltaRef, ObjectPtr(PtrRef{some}), "x"), std::nullopt);
  EXPECT_EQ(objectInfoToObject({ObjectType::TypeBlob, none, "x"}), Object(Blob{"x"}));
}

}  // namespace
}  // namespace kelvora::git
