/*
 * Maps object kinds to pack codes, words and debug names through one table, and steps through
 * kinds by code. rowOf indexes the table by enumerator, while lookups from a code or a word search
 * for a match. Ranges carry plain 64-bit codes, and a code becomes a kind only when the iterator
 * is read, through objectTypeFromCode.
 */
#include "git/object/object_type.h"

#include <array>
#include <limits>

#include "text/fatal_error.h"

namespace kelvora::git {

namespace {

struct KindRow {
  ObjectType type;
  int32_t code;
  std::string_view word;  // empty for the delta kinds
  std::string_view debugName;
};

// In declaration order of ObjectType.
constexpr std::array<KindRow, 6> kKinds = {{
    {ObjectType::TypeTree, 2, "tree", "TypeTree"},
    {ObjectType::TypeBlob, 3, "blob", "TypeBlob"},
    {ObjectType::TypeCommit, 1, "commit", "TypeCommit"},
    {ObjectType::TypeTag, 4, "tag", "TypeTag"},
    {ObjectType::TypeDeltaOff, 6, "", "TypeDeltaOff"},
    {ObjectType::TypeDeltaRef, 7, "", "TypeDeltaRef"},
}};

// The order in which type words are tried.
constexpr std::array<ObjectType, 4> kWordOrder = {ObjectType::TypeBlob, ObjectType::TypeCommit, ObjectType::TypeTag,
                                                  ObjectType::TypeTree};

// Limits for runs without an end; codes between them survive the iterator's cast to int32_t.
constexpr int64_t kHighestCode = std::numeric_limits<int32_t>::max();
constexpr int64_t kLowestCode = std::numeric_limits<int32_t>::min();

// The index is the enumerator's value, so kKinds needs a row per enumerator in declaration order.
const KindRow& rowOf(ObjectType type) { return kKinds[static_cast<size_t>(type)]; }

int64_t codeOf(ObjectType type) { return rowOf(type).code; }

}  // namespace

int32_t objectTypeToCode(ObjectType type) { return rowOf(type).code; }

ObjectType objectTypeFromCode(int32_t code) {
  for (const KindRow& row : kKinds) {
    if (row.code == code) return row.type;
  }
  invalidObjectTypeError(code);
}

void invalidObjectTypeError(int32_t code) { throw FatalError("not a valid object: " + std::to_string(code)); }

ObjectType objectTypeFromName(std::string_view word) {
  // The delta kinds are left out, so an empty word cannot match their empty table words.
  for (ObjectType type : kWordOrder) {
    if (rowOf(type).word == word) return type;
  }
  throw FatalError("unknown object type");
}

std::optional<std::string_view> objectTypeWord(ObjectType type) {
  if (objectTypeIsDelta(type)) return std::nullopt;
  return rowOf(type).word;
}

bool objectTypeIsDelta(ObjectType type) { return type == ObjectType::TypeDeltaOff || type == ObjectType::TypeDeltaRef; }

std::string showsObjectType(int /*precedence*/, ObjectType type, std::string_view following) {
  std::string text(rowOf(type).debugName);
  text += following;
  return text;
}

std::string showObjectTypeList(const std::vector<ObjectType>& types) {
  std::string text = "[";
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) text += ',';
    text += rowOf(types[i]).debugName;
  }
  return text + "]";
}

// Steps follow the codes, not the declaration order: TypeCommit (1) is followed by TypeTree (2),
// and TypeBlob (3) by TypeTag (4).
ObjectType objectTypeNext(ObjectType type) { return objectTypeFromCode(rowOf(type).code + 1); }
ObjectType objectTypePrevious(ObjectType type) { return objectTypeFromCode(rowOf(type).code - 1); }

ObjectTypeRange::Iterator ObjectTypeRange::begin() const {
  Iterator it;
  it.code_ = first_;
  it.step_ = step_;
  it.limit_ = limit_;
  // A zero step counts as upward, so such a run is empty only when it starts above its limit.
  it.up_ = step_ >= 0;
  return it;
}

ObjectTypeRange objectTypeRangeFrom(ObjectType a) { return {codeOf(a), 1, kHighestCode}; }

ObjectTypeRange objectTypeRangeFromThen(ObjectType a, ObjectType b) {
  // From TypeTag then TypeBlob the step is 3 - 4 = -1: codes 4, 3, 2, 1, then 0, which throws when
  // read.
  int64_t step = codeOf(b) - codeOf(a);
  return {codeOf(a), step, step >= 0 ? kHighestCode : kLowestCode};
}

ObjectTypeRange objectTypeRangeFromTo(ObjectType a, ObjectType c) { return {codeOf(a), 1, codeOf(c)}; }

ObjectTypeRange objectTypeRangeFromThenTo(ObjectType a, ObjectType b, ObjectType c) {
  // TypeCommit, TypeBlob, TypeDeltaRef gives step 2 and codes 1, 3, 5, 7; reading the 5 throws.
  return {codeOf(a), codeOf(b) - codeOf(a), codeOf(c)};
}

}  // namespace kelvora::git
