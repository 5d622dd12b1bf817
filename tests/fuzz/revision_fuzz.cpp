// Revision expressions: any text parses, and its debug text can be shown.
#include "fuzz_support.h"
#include "git/refs/revision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvora::git::Revision revision = kelvora::git::revisionFromString(kelvora::fuzz::asView(data, size));
  (void)kelvora::git::showRevision(revision);
  return 0;
}
