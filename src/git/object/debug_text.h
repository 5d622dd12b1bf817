// One-line debug texts of the object model, written like expressions: a
// constructor applied to its fields, in record form ("CommitAuthor {authorName
// = ...}") or prefix form ("PtrOfs 300"). A constructor with fields is
// parenthesised at precedence 11 (an argument of another constructor).
// Byte strings are quoted (quotedLiteral); refs are bare hex. For
// diagnostics only: nothing reads these texts back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "git/object/objects.h"

namespace kelvora::git {

// The precedence of a constructor's argument.
inline constexpr int kArgumentPrecedence = 11;

// Each writes its value at `precedence`, followed by `following`.
std::string showsCommitAuthor(int precedence, const CommitAuthor& value, std::string_view following = {});
std::string showsObjectPtr(int precedence, const ObjectPtr& value, std::string_view following = {});
std::string showsObjectInfo(int precedence, const ObjectInfo& value, std::string_view following = {});
std::string showsCommitInfo(int precedence, const CommitInfo& value, std::string_view following = {});
std::string showsTagInfo(int precedence, const TagInfo& value, std::string_view following = {});
std::string showsObject(int precedence, const Object& value, std::string_view following = {});
std::string showsPackedRefKind(int precedence, const PackedRefKind& value, std::string_view following = {});
std::string showsObjectLocation(int precedence, const ObjectLocation& value, std::string_view following = {});
// A byte string as the chain of its chunks: "Empty", or "Chunk <quoted> <rest at 11>".
std::string showsChunkChain(int precedence, const std::vector<std::string_view>& chunks,
                            std::string_view following = {});

// The plain debug text (precedence 0, nothing after it) of any of the types above.
template <typename T>
std::string showValue(const T& value);
// "[" the plain texts separated by "," "]"; "[]" when empty.
template <typename T>
std::string showList(const std::vector<T>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += showValue(values[i]);
  }
  return text + "]";
}

}  // namespace kelvora::git
