// The size an object declares before any of its body is inflated, so that a
// caller can refuse an object too large to hold (a few kilobytes of zlib
// make gigabytes of zeros; a small delta can copy its base a thousand times)
// before it costs the memory.
#pragma once

#include <cstdint>
#include <optional>

#include "git/object/ref.h"
#include "git/repository/repository.h"

namespace kelvora::git {

// The bytes the object `ref` names would have once read: the size in a
// loose file's header (inflating only as far as it), in a whole pack
// entry's header, or the result size a delta entry declares (only the
// delta's first bytes are inflated). Absent when the object is stored
// nowhere. Throws FatalError for damaged data, as reading it would; a
// declared size may still be a lie, which reading the object then finds.
std::optional<uint64_t> declaredObjectSize(Git& git, const Ref& ref);

}  // namespace kelvora::git
