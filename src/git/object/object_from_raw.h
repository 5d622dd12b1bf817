// The one place where raw object bytes, from a loose file or a resolved pack
// entry, become a typed Tree, Blob, Commit or Tag.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "git/object/objects.h"

namespace kelvora::git {

// The typed object; absent for the two delta types, for any type with a delta
// pointer, and for a tree, commit or tag body that does not parse. The data's
// length is not compared with any declared size. Pure.
std::optional<Object> objectFromRaw(ObjectType type, const std::optional<ObjectPtr>& ptr, std::string_view data);
// objectFromRaw of (type, pointer, data) given as one triple.
std::optional<Object> objectInfoToObject(const std::tuple<ObjectType, std::optional<ObjectPtr>, std::string_view>& raw);

}  // namespace kelvora::git
