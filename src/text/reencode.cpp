#include "text/reencode.h"

#include <iconv.h>

#include <cerrno>

#include "text/utf8.h"

namespace kelvora::text {
namespace {

constexpr const char* kUtf8 = "UTF-8";
// Room for the output grows by this much at a time; most text grows little.
constexpr size_t kSlack = 64;

// One conversion descriptor, closed on every path.
class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(::iconv_open(kUtf8, from.c_str())) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> reencodedToUtf8(std::string_view encoding, std::string_view bytes) {
  Converter converter{std::string(encoding)};
  if (!converter.ok()) return std::nullopt;
  std::string out(bytes.size() * 2 + kSlack, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t written = 0;
  // Converts all input, or with `flush` ends a stateful encoding's shift
  // sequence; the output grows while it is too small.
  auto convert = [&](bool flush) {
    while (true) {
      char* at = out.data() + written;
      size_t outLeft = out.size() - written;
      size_t done = flush ? ::iconv(converter.get(), nullptr, nullptr, &at, &outLeft)
                          : ::iconv(converter.get(), &in, &inLeft, &at, &outLeft);
      written = static_cast<size_t>(at - out.data());
      if (done != static_cast<size_t>(-1)) return true;
      if (errno != E2BIG) return false;
      out.resize(out.size() * 2);
    }
  };
  if (!convert(false) || !convert(true)) return std::nullopt;
  out.resize(written);
  return out;
}

std::string utf8FromEncoding(std::string_view encoding, std::string bytes) {
  if (encoding.empty() || isValidUtf8(bytes)) return bytes;
  if (std::optional<std::string> converted = reencodedToUtf8(encoding, bytes)) return std::move(*converted);
  return bytes;
}

}  // namespace kelvora::text
