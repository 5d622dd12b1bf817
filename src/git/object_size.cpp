#include "git/object_size.h"

#include <zlib.h>

#include <array>

#include "git/delta.h"
#include "git/loose.h"
#include "git/loose_folders.h"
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

// One inflate state per thread, reset for each delta: setting one up costs
// more than the few bytes it inflates here.
struct StartInflater {
  z_stream zs{};
  bool ready = false;
  StartInflater() { ready = inflateInit(&zs) == Z_OK; }
  ~StartInflater() {
    if (ready) inflateEnd(&zs);
  }
};

// The first bytes (up to `out.size()`) of the zlib stream at the reader's
// read point: fewer only when the stream ends first.
std::string_view inflateStart(FileReader& reader, std::array<char, kDeltaSizesBytes>& out) {
  thread_local StartInflater inflater;
  z_stream& zs = inflater.zs;
  if (!inflater.ready || inflateReset(&zs) != Z_OK) throw FatalError(kCorruptEntry);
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
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) throw FatalError(kCorruptEntry);
  }
  return {out.data(), out.size() - zs.avail_out};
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
  // Where reading looks, in its order: loose, the known packs, the packs
  // listed again, loose once more (a repack may have moved it meanwhile).
  const std::string& dir = git.repositoryPath();
  if (git.looseFolders().mayHold(dir, ref) && looseExists(dir, ref)) return looseHeaderFromFile(dir, ref).size;
  PackSet& packs = git.packSet();
  std::optional<PackPosition> at = findInPacks(*packs.current(dir), ref);
  if (!at) at = findInPacks(*packs.refresh(dir), ref);
  if (at) return packedSize(*at);
  if (looseExists(dir, ref)) return looseHeaderFromFile(dir, ref).size;
  return std::nullopt;
}

}  // namespace kelvora::git
