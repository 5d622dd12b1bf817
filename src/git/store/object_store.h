// Finding and reading objects in the store's lookup order (object_lookup.h),
// with delta chains resolved. Every function may be called from any number of
// threads on the same sources (a repository's: git/repository/object_store.h).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "git/object/objects.h"
#include "git/object/ref.h"
#include "git/store/object_lookup.h"

namespace kelvora::git {

// Where `ref` is stored: Loose when its loose file exists, else the first
// pack holding it, else NotFound (after listing the pack folder again).
// Throws FatalError when the pack folder exists but cannot be listed.
ObjectLocation findReference(const ObjectSources& from, const Ref& ref);

// The objects whose hex name starts with `prefix` (2 to 39 lowercase hex
// digits), each once however many places store it, sorted; for 40 hex
// digits that one name whether stored or not; empty for anything else.
std::vector<Ref> findReferencesWithPrefix(const ObjectSources& from, std::string_view prefix);

// The object's type, size and bytes with its delta chain resolved, and the
// chain's base pointers, outermost first. Absent when the object is stored
// nowhere, a delta body does not parse, or a delta's base is missing.
// Throws FatalError for corrupt data: a damaged loose file or pack entry, a
// delta that does not fit its base, or a chain that comes back to an entry
// it is resolving. A chain of any depth is followed, as git follows it.
//
// What a reader expects of the object it asks for. A commit or tag is kept in
// the delta-base cache only when it was the base of another one, which git
// hardly ever makes; so a reader that wants one need not look it up there
// (a walk reads thousands, and the look-ups cost as much as their index
// searches). Its bases are looked up as always.
//
// A commit or tag read as expected that declares more than kMaxCommitRead
// bytes is cut there, the rest not inflated: its header's size stays the
// declared one, above its data's (a gigabyte message is a few kilobytes of
// zlib; no view shows more than its start).
enum class Expected { Any, CommitOrTag };
inline constexpr uint64_t kMaxCommitRead = uint64_t{1} << 20;
std::optional<ObjectInfo> getObjectRaw(const ObjectSources& from, const Ref& ref, Expected expected);

}  // namespace kelvora::git
