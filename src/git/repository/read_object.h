// Objects read and typed in one step, for the queries: what getObjectRaw
// stores and objectFromRaw types, with trees kept in the repository's tree
// cache. "Unreadable" everywhere means: stored nowhere, a delta left
// unresolved, or a body that does not parse. The trees and blobs are read
// because a commit or tree names them, so one that cannot be read at all
// (stored nowhere, a delta left unresolved) throws MissingObject; one of
// another type, or a tree that does not parse, is absent.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "git/repository/object_store.h"
#include "git/object/objects.h"
#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/store/tree_cache.h"

namespace kelvora::git {

// The typed object; absent when unreadable. `expected` as getObjectRaw takes it.
std::optional<Object> readObject(Git& git, const Ref& ref, Expected expected = Expected::Any);

// The largest tree that is parsed: about a million entries, each costing a
// record and its reply; git's largest real folders are a few MB.
inline constexpr uint64_t kMaxTreeSize = uint64_t{32} << 20;

// The tree `ref` names, parsed once per repository; null when it does not
// parse or is not a tree. Throws TooLargeObject when it declares more than
// kMaxTreeSize bytes.
std::shared_ptr<const ParsedTree> readTree(Git& git, const Ref& ref);

// The body of the tree `ref` names, not parsed and not cached: for walks down
// the history, which meet each tree once and look up one name in it; parsing
// and caching it would only push the trees other requests share out of the
// cache. Absent when it is not a tree.
std::optional<std::string> readTreeBody(Git& git, const Ref& ref);

// The bytes of the blob `ref` names; absent when it is not a blob.
std::optional<std::string> readBlob(Git& git, const Ref& ref);

}  // namespace kelvora::git
