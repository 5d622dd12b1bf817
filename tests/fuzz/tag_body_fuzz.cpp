// Tag bodies: a Tag, an absent value, or the FatalError of a bad object name or type word.
#include "fuzz_support.h"
#include "git/object/tag_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvora::fuzz::allowingFatal([&] {
    auto tag = kelvora::git::tagParser(kelvora::fuzz::asView(data, size));
    if (tag) FUZZ_CHECK(std::holds_alternative<kelvora::git::Tag>(*tag));
  });
  return 0;
}
