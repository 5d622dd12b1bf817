// Finding and reading the objects of an open repository: the store's reads
// (git/repository/object_store.h) on its sources. Every function may be called
// from any number of threads on one shared Git.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "git/object/objects.h"
#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/store/object_store.h"

namespace kelvora::git {

inline ObjectLocation findReference(Git& git, const Ref& ref) { return findReference(git.objectSources(), ref); }

inline std::vector<Ref> findReferencesWithPrefix(Git& git, std::string_view prefix) {
  return findReferencesWithPrefix(git.objectSources(), prefix);
}

inline std::optional<ObjectInfo> getObjectRaw(Git& git, const Ref& ref, Expected expected = Expected::Any) {
  return getObjectRaw(git.objectSources(), ref, expected);
}

}  // namespace kelvora::git
