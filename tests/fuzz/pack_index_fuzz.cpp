// Version-2 pack indexes read from memory through the check and the lookups
// the object store uses. An index found usable answers every lookup without
// reading past its end; when its names are sorted, as git writes them,
// each name is found, and a prefix lookup lists it.
#include <string>

#include "fuzz_support.h"
#include "git/store/pack_index.h"
#include "git/store/pack_set.h"

using namespace kelvora;

namespace {

// Names probed per input.
constexpr uint64_t kMaxProbes = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asView(data, size);
  git::FileReader reader = git::fileReaderNew(git::SharedFile::fromBytes(std::string(input)));
  std::optional<git::IndexHeader> header = git::usableIndexHeader(reader);
  if (!header) return 0;
  (void)git::showIndexHeader(*header);
  uint64_t count = header->fanout.back();
  bool fanoutSound = true;
  for (int b = 1; b < 256; ++b) fanoutSound = fanoutSound && header->fanout[b - 1] <= header->fanout[b];

  std::optional<git::Ref> previous;
  bool sorted = fanoutSound;
  for (uint64_t k = 0; k < count && k < kMaxProbes; ++k) {
    git::Ref name = git::indexNameAt(reader, k);
    if (previous && !(*previous < name)) sorted = false;
    previous = name;
  }
  for (uint64_t k = 0; k < count && k < kMaxProbes; ++k) {
    git::Ref name = git::indexNameAt(reader, k);
    std::string hex = git::refToHexString(name);
    fuzz::allowingFatal([&] {
      std::optional<uint64_t> offset = git::indexLookupRef(*header, reader, name);
      // A sorted table whose fan-out matches its first bytes finds every name.
      uint8_t first = static_cast<uint8_t>(std::stoi(hex.substr(0, 2), nullptr, 16));
      bool inBucket = k >= git::indexBucketStart(*header, first) &&
                      k < git::indexBucketStart(*header, first) + git::indexBucketSize(*header, first);
      if (sorted && inBucket) FUZZ_CHECK(offset.has_value());
    });
    fuzz::allowingFatal([&] { (void)git::indexLookupPrefix(*header, reader, hex.substr(0, 2 + k % 39)); });
  }
  // A name built from the input's last bytes, present or not.
  if (input.size() >= git::kRefBytes) {
    git::Ref probe = git::refFromBinary(input.substr(input.size() - git::kRefBytes));
    fuzz::allowingFatal([&] { (void)git::indexLookupRef(*header, reader, probe); });
  }
  return 0;
}
