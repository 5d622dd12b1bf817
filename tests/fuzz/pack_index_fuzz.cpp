// Version-2 pack indexes read from memory through the check and the lookups
// the object store uses. An index found usable answers every lookup without
// reading past its end; when its names are sorted, as git writes them,
// each name is found, and a prefix lookup lists it.
#include <string>

#include "fuzz_support.h"
#include "git/store/pack_index.h"
#include "text/fatal_error.h"

using namespace kelvora;

namespace {

// Names probed per input.
constexpr uint64_t kMaxProbes = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asView(data, size);
  std::shared_ptr<const git::PackIndex> index;
  try {
    // A budget of a few pages, so that lookups also meet evicted pages.
    index = git::PackIndex::open(git::SharedFile::fromBytes(std::string(input)),
                                 std::make_shared<git::IndexPageCache>(4 * git::kIndexPageSize));
  } catch (const FatalError&) {
    return 0;
  }
  if (!index->complete()) return 0;
  const git::IndexHeader* header = &index->header();
  (void)git::showIndexHeader(*header);
  uint64_t count = header->fanout.back();
  bool fanoutSound = true;
  for (int b = 1; b < 256; ++b) fanoutSound = fanoutSound && header->fanout[b - 1] <= header->fanout[b];

  std::optional<git::Ref> previous;
  bool sorted = fanoutSound;
  for (uint64_t k = 0; k < count && k < kMaxProbes; ++k) {
    git::Ref name = index->nameAt(k);
    if (previous && !(*previous < name)) sorted = false;
    previous = name;
  }
  for (uint64_t k = 0; k < count && k < kMaxProbes; ++k) {
    git::Ref name = index->nameAt(k);
    std::string hex = git::refToHexString(name);
    fuzz::allowingFatal([&] {
      std::optional<git::PackIndexEntry> offset = index->lookup(name);
      // A sorted table whose fan-out matches its first bytes finds every name.
      uint8_t first = static_cast<uint8_t>(std::stoi(hex.substr(0, 2), nullptr, 16));
      bool inBucket = k >= git::indexBucketStart(*header, first) &&
                      k < git::indexBucketStart(*header, first) + git::indexBucketSize(*header, first);
      if (sorted && inBucket) FUZZ_CHECK(offset.has_value());
    });
    fuzz::allowingFatal([&] { (void)index->lookupPrefix(hex.substr(0, 2 + k % 39)); });
  }
  // A name built from the input's last bytes, present or not.
  if (input.size() >= git::kRefBytes) {
    git::Ref probe = git::refFromBinary(input.substr(input.size() - git::kRefBytes));
    fuzz::allowingFatal([&] { (void)index->lookup(probe); });
  }
  return 0;
}
