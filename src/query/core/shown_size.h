// The largest object or file a view holds: above it a file is named with
// its size and never read whole. A few kilobytes of zlib make gigabytes of
// zeros and a small delta can copy its base a thousand times, so the size
// is taken from the object's header before anything is inflated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "git/object/ref.h"
#include "git/repository/repository.h"

namespace kelvora::query {

inline constexpr std::uint64_t kMaxShownSize = std::uint64_t{256} << 20;

// "File (" + path + ") is too large to show (" + size + " bytes)".
std::string tooLargeText(std::string_view shownPath, std::uint64_t size);

// The size the blob `ref` declares when it is above kMaxShownSize; absent
// when it may be read (or is stored nowhere, which reading it then tells).
std::optional<std::uint64_t> oversizeOf(git::Git& git, const git::Ref& ref);

}  // namespace kelvora::query
