// Loose object files: header and inflate. Any bytes give an object whose
// content has its declared size, or the documented FatalError.
#include "fuzz_support.h"
#include "git/store/loose.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file = fuzz::asView(data, size);
  fuzz::allowingFatal([&] {
    auto [header, content] = git::looseRead(file);
    FUZZ_CHECK(header.size == content.size());
    FUZZ_CHECK(!header.ptr);
  });
  fuzz::allowingFatal([&] { (void)git::looseObjectFromCompressed(file); });
  return 0;
}
