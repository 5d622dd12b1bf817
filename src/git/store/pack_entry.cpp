#include "git/store/pack_entry.h"

#include "git/object/debug_text.h"
#include "git/io/inflate.h"
#include "git/object/object_from_raw.h"
#include "git/store/pack_file.h"
#include "text/fatal_error.h"

namespace kelvora::git {

namespace {
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kLowSeven = 0x7f;
constexpr uint8_t kFirstSizeBits = 0x0f;
constexpr unsigned kFirstSizeShift = 4;
constexpr unsigned kSizeBitsPerByte = 7;
constexpr unsigned kWordBits = 64;
constexpr int32_t kCodeDeltaOff = 6;
constexpr int32_t kCodeDeltaRef = 7;
constexpr uint64_t kMaxDistanceBeforeShift = UINT64_MAX >> kSizeBitsPerByte;
constexpr const char* kBadBaseOffset = "bad delta base offset";
constexpr uint64_t kEntryFirstRead = 1024;
}  // namespace

namespace {

// The one decoding of an entry header, over bytes that `next` gives one at a
// time (absent: there are no more).
template <class NextByte>
std::optional<PackEntryHeader> decodeEntryHeader(NextByte&& next) {
  std::optional<uint8_t> b = next();
  if (!b) return std::nullopt;
  PackEntryHeader header{packEntryCode(*b), static_cast<uint64_t>(*b & kFirstSizeBits), 1};
  unsigned shift = kFirstSizeShift;
  while (*b & kMoreBit) {
    b = next();
    if (!b) return std::nullopt;
    ++header.length;
    if (shift < kWordBits) header.size += static_cast<uint64_t>(*b & kLowSeven) << shift;
    shift += kSizeBitsPerByte;
  }
  return header;
}

}  // namespace

std::optional<PackEntryHeader> packEntryHeaderIn(std::string_view bytes) {
  size_t at = 0;
  return decodeEntryHeader([&]() -> std::optional<uint8_t> {
    if (at == bytes.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes[at++]);
  });
}

std::pair<int32_t, uint64_t> packEntryHeaderParser(ReaderInput& input) {
  // The input's byte() fails at the file's end, so the header is always whole.
  PackEntryHeader header = *decodeEntryHeader([&] { return std::optional<uint8_t>(input.byte()); });
  return {header.code, header.size};
}

uint64_t ofsDeltaDistance(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) throw FatalError("cannot happen");
  uint64_t distance = bytes[0] & kLowSeven;
  for (size_t i = 1; i < bytes.size(); ++i) {
    // A distance past 64 bits would wrap round to some other entry of the pack.
    if (distance >= kMaxDistanceBeforeShift) throw FatalError(kBadBaseOffset);
    distance = ((distance + 1) << kSizeBitsPerByte) + (bytes[i] & kLowSeven);
  }
  return distance;
}

std::pair<PackedObjectInfo, std::string> packReadEntry(FileReader& reader, uint64_t most) {
  PackedObjectInfo info;
  info.poiOffset = fileReaderGetPos(reader);
  auto [code, size] = fileReaderParse(reader, packEntryHeaderParser);
  info.poiType = objectTypeFromCode(code);
  info.poiActualSize = size;
  if (code == kCodeDeltaOff) {
    uint64_t distance = ofsDeltaDistance(fileReaderParse(reader, continuationBytesParser));
    // A base at or after the delta itself, or inside the pack header, would
    // make a chain that never ends or reads garbage.
    if (distance == 0 || distance > info.poiOffset || info.poiOffset - distance < kPackHeaderSize) {
      throw FatalError(kBadBaseOffset);
    }
    info.poiExtra = PtrOfs{distance};
  } else if (code == kCodeDeltaRef) {
    info.poiExtra = PtrRef{refFromBinary(fileReaderGetBytes(reader, kRefBytes))};
  }
  const bool cut = size > most && (info.poiType == ObjectType::TypeCommit || info.poiType == ObjectType::TypeTag);
  std::string body = cut ? fileReaderInflatePrefix(reader, most) : fileReaderInflateToSize(reader, size);
  info.poiSize = fileReaderGetPos(reader) - info.poiOffset;
  return {std::move(info), std::move(body)};
}

std::pair<PackedObjectInfo, std::string> packReadEntryHeaderAt(FileReader& reader, uint64_t offset, uint64_t most) {
  // Entries near the one read before (a delta's base, the next commit of a
  // walk) are often in the bytes already fetched.
  if (!fileReaderSeekWithinWindow(reader, offset)) {
    fileReaderSeek(reader, offset);
    // Most entries take a few hundred bytes of the pack: this first read
    // holds all of most of them, and the header of every one, whose size
    // tells the inflater how far to read on.
    reader.keepBuffer(fileReaderFetch(reader, {}, kEntryFirstRead));
  }
  return packReadEntry(reader, most);
}

std::pair<PackedObjectInfo, std::string> packReadCheckedEntryAt(FileReader& reader, uint64_t offset, uint32_t crc,
                                                                uint64_t most) {
  auto entry = packReadEntryHeaderAt(reader, offset, most);
  if (entry.second.size() < entry.first.poiActualSize) return entry;
  if (fileReaderCrc32(reader, offset, entry.first.poiSize) != crc) {
    throw FatalError("bad packed object CRC at offset " + std::to_string(offset));
  }
  return entry;
}

void packForEachEntry(std::string_view gitDir, const Ref& packRef, int64_t count,
                      const std::function<void(const PackedObjectInfo&, const std::string&)>& action) {
  FileReader reader = packOpen(gitDir, packRef);
  fileReaderSeek(reader, kPackHeaderSize);
  for (int64_t left = count; left > 0; --left) {
    auto [info, body] = packReadEntry(reader);
    action(info, body);
  }
}

std::optional<Object> packReadObjectAt(FileReader& reader, uint64_t offset) {
  auto [info, body] = packReadEntryHeaderAt(reader, offset);
  return objectFromRaw(info.poiType, info.poiExtra, body);
}

std::optional<Object> packReadObjectAtWith(FileReader& reader, uint64_t offset,
                                           const std::function<std::string(std::string)>& transform) {
  auto [info, body] = packReadEntryHeaderAt(reader, offset);
  return objectFromRaw(info.poiType, info.poiExtra, transform(std::move(body)));
}

std::string showPackedObjectInfo(const PackedObjectInfo& info) {
  std::string extra = info.poiExtra ? "Just " + showsObjectPtr(kArgumentPrecedence, *info.poiExtra) : "Nothing";
  return "PackedObjectInfo {poiType = " + showsObjectType(0, info.poiType) +
         ", poiOffset = " + std::to_string(info.poiOffset) + ", poiSize = " + std::to_string(info.poiSize) +
         ", poiActualSize = " + std::to_string(info.poiActualSize) + ", poiExtra = " + extra + "}";
}

}  // namespace kelvora::git
