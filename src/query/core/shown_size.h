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

// A diff of two texts this large holds both, their lines' records and the
// reply (about 0.5 GB at the peak); a browser holds no more.
inline constexpr std::uint64_t kMaxShownSize = std::uint64_t{64} << 20;
// The most lines a view shows of one text. Each line costs a record and its
// JSON (a diff of two such texts, about 0.5 GB at the peak), and a text of
// more is no source anyone reads line by line; above it a text is named with
// its size as one above kMaxShownSize is.
inline constexpr std::uint64_t kMaxShownLines = std::uint64_t{1} << 20;

// "File (" + path + ") is too large to show (" + size + " bytes)".
std::string tooLargeText(std::string_view shownPath, std::uint64_t size);

// Whether `content` has more lines than kMaxShownLines (counted as git
// counts them: line feeds, and a last line without one).
bool hasTooManyLines(std::string_view content);

// The size the blob `ref` declares when it is above kMaxShownSize; absent
// when it may be read (or is stored nowhere, which reading it then tells).
std::optional<std::uint64_t> oversizeOf(git::Git& git, const git::Ref& ref);

}  // namespace kelvora::query
