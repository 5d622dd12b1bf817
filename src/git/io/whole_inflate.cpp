#include "git/io/whole_inflate.h"

#include <libdeflate.h>

#include <memory>

#include "text/uninitialized_string.h"

namespace kelvora::git {
namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread: it holds only tables rebuilt by every call, and allocating
// it for each body would cost more than inflating a small one.
libdeflate_decompressor* threadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

std::optional<WholeInflate> inflateWhole(std::string_view input, uint64_t size) {
  // A claimed size no stream of this input can reach is not allocated.
  if (size / kMaxDeflateRatio > input.size()) return std::nullopt;
  libdeflate_decompressor* decompressor = threadDecompressor();
  if (!decompressor) return std::nullopt;
  WholeInflate whole;
  whole.bytes = text::uninitializedString(size);
  if (libdeflate_zlib_decompress_ex(decompressor, input.data(), input.size(), whole.bytes.data(), size,
                                    &whole.consumed, nullptr) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  return whole;
}

}  // namespace kelvora::git
