// packed-refs: odd lines are skipped, never fatal; every line that yields a
// reference keeps reading going.
#include "fuzz_support.h"
#include "git/refs/packed_refs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kelvora::git::packedRefsParser(kelvora::fuzz::asView(data, size));
  return 0;
}
