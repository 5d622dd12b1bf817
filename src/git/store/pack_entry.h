// Pack entries: the variable-length header (type code and inflated size),
// the delta base pointer of the two delta types, and the inflated body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/io/file_reader.h"
#include "git/object/objects.h"

namespace kelvora::git {

struct PackedObjectInfo {
  ObjectType poiType = ObjectType::TypeBlob;
  uint64_t poiOffset = 0;      // the entry's first header byte
  uint64_t poiSize = 0;        // bytes the entry occupies: header, base pointer, compressed body
  uint64_t poiActualSize = 0;  // the inflated body's length (for a delta, the delta's length)
  std::optional<ObjectPtr> poiExtra;  // the base of a delta entry
  bool operator==(const PackedObjectInfo&) const = default;
};

// An entry header: the type code (bits 4-6 of the first byte), the size
// (the first byte's low four bits, then seven bits per further byte while
// the top bit is set; bits beyond bit 63 are dropped) and its bytes.
struct PackEntryHeader {
  int32_t code = 0;
  uint64_t size = 0;
  size_t length = 0;
};
// The bytes of the longest header whose size fits 64 bits; git writes no longer one.
inline constexpr size_t kPackEntryHeaderMost = 10;
// The type code of an entry whose header begins with `first`.
inline int32_t packEntryCode(uint8_t first) { return (first >> 4) & 0x07; }
// The header at the start of `bytes`; absent when they end inside it.
std::optional<PackEntryHeader> packEntryHeaderIn(std::string_view bytes);
// Grammar of the entry header: its type code and size.
std::pair<int32_t, uint64_t> packEntryHeaderParser(ReaderInput& input);
// The back distance of an offset delta from its continuation bytes (each further byte
// adds one before shifting); FatalError "cannot happen" for an empty run and
// "bad delta base offset" for a distance that does not fit in 64 bits.
uint64_t ofsDeltaDistance(const std::vector<uint8_t>& bytes);

// The entry at the reader's read point and its inflated body; the reader is left
// on the entry's end. FatalError: "not a valid object: <code>" for codes 0 and 5,
// "bad delta base offset" for an offset-delta distance of 0 or one reaching before
// the first entry, "unexpected end of file" for a cut base ref, and the errors of
// the header grammar ("parsing failed: ...") and of fileReaderInflateToSize.
// A whole commit or tag larger than `most` bytes is cut: only its first
// `most` bytes are inflated (poiActualSize keeps the declared size), and the
// reader is left inside the entry.
std::pair<PackedObjectInfo, std::string> packReadEntry(FileReader& reader, uint64_t most = UINT64_MAX);
// packReadEntry at pack offset `offset`, whatever the reader held before
// (bytes it fetched already are not read again).
std::pair<PackedObjectInfo, std::string> packReadEntryHeaderAt(FileReader& reader, uint64_t offset,
                                                               uint64_t most = UINT64_MAX);
// packReadEntryHeaderAt, with the entry's bytes as stored (header, base
// pointer and compressed body) checked against `crc`, the CRC-32 the pack's
// index keeps for it: a damaged index can name an offset where another
// entry reads well, but not as the object asked for. FatalError
// "bad packed object CRC at offset <offset>" when they differ. A cut entry
// is not checked: its bytes are not all read.
std::pair<PackedObjectInfo, std::string> packReadCheckedEntryAt(FileReader& reader, uint64_t offset, uint32_t crc,
                                                                uint64_t most = UINT64_MAX);

// Reads the first `count` entries of the pack of `packRef` in file order and hands
// each to `action`; count <= 0 reads nothing.
void packForEachEntry(std::string_view gitDir, const Ref& packRef, int64_t count,
                      const std::function<void(const PackedObjectInfo&, const std::string&)>& action);

// The typed object of the entry at `offset`; absent for delta entries and bodies
// that do not parse.
std::optional<Object> packReadObjectAt(FileReader& reader, uint64_t offset);
// As packReadObjectAt, typing transform(body) in place of the body.
std::optional<Object> packReadObjectAtWith(FileReader& reader, uint64_t offset,
                                           const std::function<std::string(std::string)>& transform);

// Debug text: "PackedObjectInfo {poiType = ..., poiOffset = ..., ...}".
std::string showPackedObjectInfo(const PackedObjectInfo& info);

}  // namespace kelvora::git
