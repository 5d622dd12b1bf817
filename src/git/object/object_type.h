// The kind of a stored object: the four git object kinds and the two kinds
// of delta entry a pack can hold instead of a whole object. A kind has a type
// word (loose headers, a tag's "type " line), a pack type code and a debug text.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::git {

enum class ObjectType { TypeTree, TypeBlob, TypeCommit, TypeTag, TypeDeltaOff, TypeDeltaRef };

// The pack type code: commit 1, tree 2, blob 3, tag 4, offset delta 6, reference delta 7.
int32_t objectTypeToCode(ObjectType type);
// The kind of a pack type code; invalidObjectTypeError for 0, 5 and any code outside 1..7.
ObjectType objectTypeFromCode(int32_t code);
// Throws FatalError "not a valid object: <code in decimal>".
[[noreturn]] void invalidObjectTypeError(int32_t code);

// "blob", "commit", "tag" or "tree" compared exactly; throws FatalError "unknown object type" otherwise.
ObjectType objectTypeFromName(std::string_view word);
// The type word of an object kind; absent for the two delta kinds.
std::optional<std::string_view> objectTypeWord(ObjectType type);
// True for TypeDeltaOff and TypeDeltaRef.
bool objectTypeIsDelta(ObjectType type);

// The debug text ("TypeTree", ...), never parenthesised, followed by `following`.
std::string showsObjectType(int precedence, ObjectType type, std::string_view following = {});
// "[TypeTree,TypeBlob]"; "[]" when empty.
std::string showObjectTypeList(const std::vector<ObjectType>& types);

// Stepping by pack type code; a code without a kind is invalidObjectTypeError
// (so the step after TypeTag fails with code 5, before TypeCommit with 0).
ObjectType objectTypeNext(ObjectType type);
ObjectType objectTypePrevious(ObjectType type);

// An arithmetic run of pack type codes, read lazily: each element is
// objectTypeFromCode of its code, so an element without a kind fails only
// when it is read. Some runs are very long or endless; never collect them whole.
class ObjectTypeRange {
 public:
  class Iterator {
   public:
    ObjectType operator*() const { return objectTypeFromCode(static_cast<int32_t>(code_)); }
    Iterator& operator++() {
      code_ += step_;
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return up_ ? code_ > limit_ : code_ < limit_; }

   private:
    friend class ObjectTypeRange;
    int64_t code_ = 0, step_ = 0, limit_ = 0;
    bool up_ = true;
  };
  ObjectTypeRange(int64_t first, int64_t step, int64_t limit) : first_(first), step_(step), limit_(limit) {}
  Iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

 private:
  int64_t first_, step_, limit_;
};

// a, a+1, ... up to the largest 32-bit code.
ObjectTypeRange objectTypeRangeFrom(ObjectType a);
// a, b, b+(b-a), ... towards the largest (b >= a) or smallest (b < a) 32-bit code.
ObjectTypeRange objectTypeRangeFromThen(ObjectType a, ObjectType b);
// a, a+1, ... up to c inclusive; empty when a's code is above c's.
ObjectTypeRange objectTypeRangeFromTo(ObjectType a, ObjectType c);
// a, b, b+(b-a), ... not beyond c; endless when a == b and c is not below a.
ObjectTypeRange objectTypeRangeFromThenTo(ObjectType a, ObjectType b, ObjectType c);

}  // namespace kelvora::git
