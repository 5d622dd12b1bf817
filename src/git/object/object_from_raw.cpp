/*
 * Sends a body to the parser for its kind, after turning away whatever is still a delta.
 */
#include "git/object/object_from_raw.h"

#include "git/object/commit_body.h"
#include "git/object/tag_body.h"
#include "git/object/tree_body.h"

namespace kelvora::git {

std::optional<Object> objectFromRaw(ObjectType type, const std::optional<ObjectPtr>& ptr, std::string_view data) {
  // This comes before the switch because a blob body accepts all bytes: delta data with a pointer
  // would otherwise come back as a Blob.
  if (objectTypeIsDelta(type) || ptr) return std::nullopt;
  switch (type) {
    case ObjectType::TypeTree:
      return treeParser(data);
    case ObjectType::TypeBlob:
      return blobParser(data);
    case ObjectType::TypeCommit:
      return commitParser(data);
    case ObjectType::TypeTag:
      return tagParser(data);
    default:
      return std::nullopt;
  }
}

std::optional<Object> objectInfoToObject(const std::tuple<ObjectType, std::optional<ObjectPtr>, std::string_view>& raw) {
  return objectFromRaw(std::get<0>(raw), std::get<1>(raw), std::get<2>(raw));
}

}  // namespace kelvora::git
