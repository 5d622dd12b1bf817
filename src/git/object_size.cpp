#include "git/object_size.h"

#include <zlib.h>

#include <array>
#include <variant>

#include "git/delta.h"
#include "git/loose.h"
#include "git/object_store.h"
#include "git/pack_entry.h"
#include "git/pack_set.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr int32_t kCodeDeltaOff = 6;
constexpr int32_t kCodeDeltaRef = 7;
// The two sizes that open a delta: base-128 numbers of at most 10 bytes each.
constexpr size_t kDeltaSizesBytes = 20;
constexpr const char* kCorruptEntry = "corrupt pack entry";

// The first bytes (up to `out.size()`) of the zlib stream at the reader's
// read point: fewer only when the stream ends first.
std::string_view inflateStart(FileReader& reader, std::array<char, kDeltaSizesBytes>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw FatalError(kCorruptEntry);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  std::string_view input = reader.frBuffer;
  int result = Z_OK;
  while (zs.avail_out > 0 && result != Z_STREAM_END) {
    if (input.empty()) input = fileReaderFill(reader);
    if (input.empty()) break;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    result = inflate(&zs, Z_NO_FLUSH);
    input.remove_prefix(input.size() - zs.avail_in);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      inflateEnd(&zs);
      throw FatalError(kCorruptEntry);
    }
  }
  size_t produced = out.size() - zs.avail_out;
  inflateEnd(&zs);
  return {out.data(), produced};
}

uint64_t packedSize(const PackPosition& at) {
  FileReader reader = at.pack->packReader;
  fileReaderSeek(reader, at.offset);
  auto [code, size] = fileReaderParse(reader, packEntryHeaderParser);
  if (code != kCodeDeltaOff && code != kCodeDeltaRef) return size;
  if (code == kCodeDeltaOff) {
    fileReaderParse(reader, continuationBytesParser);
  } else {
    fileReaderGetBytes(reader, kRefBytes);
  }
  std::array<char, kDeltaSizesBytes> start{};
  DeltaCursor cursor{inflateStart(reader, start)};
  std::optional<uint64_t> sourceSize = deltaSizeParser(cursor);
  std::optional<uint64_t> resultSize = sourceSize ? deltaSizeParser(cursor) : std::nullopt;
  // A delta cut inside its sizes reads as no object; its body is then tiny.
  return resultSize.value_or(0);
}

}  // namespace

std::optional<uint64_t> declaredObjectSize(Git& git, const Ref& ref) {
  ObjectLocation where = findReference(git, ref);
  if (std::holds_alternative<Loose>(where)) return looseHeaderFromFile(git.repositoryPath(), ref).size;
  const auto* packed = std::get_if<Packed>(&where);
  if (!packed) return std::nullopt;
  std::shared_ptr<const OpenPack> pack = packByRef(*git.packSet().current(git.repositoryPath()), packed->pack);
  if (!pack) return std::nullopt;
  return packedSize(PackPosition{std::move(pack), packed->offset});
}

}  // namespace kelvora::git
