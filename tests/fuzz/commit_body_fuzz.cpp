// Commit bodies: any bytes give a Commit, an absent value or refFromHex's FatalError.
#include "fuzz_support.h"
#include "git/object/commit_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvora::fuzz::allowingFatal([&] {
    auto commit = kelvora::git::commitParser(kelvora::fuzz::asView(data, size));
    if (commit) FUZZ_CHECK(std::holds_alternative<kelvora::git::Commit>(*commit));
  });
  return 0;
}
