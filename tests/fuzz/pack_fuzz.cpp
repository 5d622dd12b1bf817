// Pack files read from memory through the entry reader the object store
// uses: the header, then the entries in file order, each offset delta
// rebuilt on its base when the base is a whole object. Every entry either
// reads or fails with the documented FatalError.
#include <map>
#include <string>

#include "fuzz_support.h"
#include "git/store/delta.h"
#include "git/object/object_type.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_file.h"

using namespace kelvora;

namespace {

// Entries read per input: enough for the seed packs, bounded for speed.
constexpr uint32_t kMaxEntries = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  git::FileReader reader = git::fileReaderNew(git::SharedFile::fromBytes(std::string(fuzz::asView(data, size))));
  uint32_t count = 0;
  try {
    count = git::packParseHeader(reader);
  } catch (const FatalError&) {
    return 0;
  }
  std::map<uint64_t, std::pair<git::ObjectType, std::string>> wholes;  // offset -> type, body
  uint64_t offset = git::kPackHeaderSize;
  for (uint32_t i = 0; i < count && i < kMaxEntries; ++i) {
    try {
      auto entry = git::packReadEntryHeaderAt(reader, offset);
      const git::PackedObjectInfo& info = entry.first;
      const std::string& body = entry.second;
      FUZZ_CHECK(info.poiOffset == offset);
      FUZZ_CHECK(body.size() == info.poiActualSize);
      FUZZ_CHECK(info.poiSize > 0);
      if (!git::objectTypeIsDelta(info.poiType)) {
        (void)git::packReadObjectAt(reader, offset);
        wholes.emplace(offset, std::pair{info.poiType, body});
      } else if (info.poiExtra && std::holds_alternative<git::PtrOfs>(*info.poiExtra)) {
        uint64_t distance = std::get<git::PtrOfs>(*info.poiExtra).distance;
        FUZZ_CHECK(distance > 0 && distance <= offset - git::kPackHeaderSize);
        auto base = wholes.find(offset - distance);
        if (base != wholes.end()) {
          fuzz::allowingFatal([&] {
            if (std::optional<git::DeltaPlan> plan = git::deltaPlan(body)) {
              std::string rebuilt = git::deltaApplyPlan(base->second.second, *plan);
              FUZZ_CHECK(rebuilt.size() == plan->resultSize);
            }
          });
        }
      }
      offset += info.poiSize;
    } catch (const FatalError&) {
      break;
    }
  }
  return 0;
}
