/*
 * Checks the rule that tells binary content from text: a zero byte within the first 8192 bytes
 * makes it binary, whether the content is one string or a list of chunks.
 */
#include "query/core/binary_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::query {
namespace {

// An index at or past the size leaves the string without a zero byte.
std::string withZeroAt(size_t size, size_t at) {
  std::string s(size, 'x');
  if (at < size) s[at] = '\0';
  return s;
}

TEST(BinaryContent, AZeroByteInTheFirst8192BytesAndNothingElseMakesBinary) {
  struct Case {
    std::string content;
    bool binary;
  } cases[] = {
      {"", false},
      {std::string("ab\0", 3), true},
      {withZeroAt(8192, 8191), true},
      {withZeroAt(8193, 8192), false},
      {withZeroAt(1 << 20, 10000), false},
      {std::string("h\0i\0", 4), true},               // UTF-16 text
      {"caf\xE9 \xFF\x01\x7F\xEF\xBB\xBF", false},   // Latin-1, control bytes, BOM
  };
  for (const Case& c : cases) EXPECT_EQ(isBinaryContent(c.content), c.binary) << c.content.size();
}

TEST(BinaryContent, ChunksCountAsOneByteSequence) {
  std::string first(5000, 'x');
  // Positions count across chunks: 5000 + 1000 = 6000 falls inside the 8192-byte window, while
  // 5000 + 4000 = 9000 falls outside it. hasNulByte has no such window, so it still finds the
  // second one.
  std::string at6000 = withZeroAt(5000, 1000), at9000 = withZeroAt(5000, 4000);
  std::vector<std::string_view> binary{first, at6000}, text{first, at9000};
  EXPECT_TRUE(isBinaryContent(binary));
  EXPECT_FALSE(isBinaryContent(text));
  EXPECT_TRUE(hasNulByte(text));
  std::string zero(1, '\0');
  std::vector<std::string_view> emptyFirst{std::string_view(), zero};
  EXPECT_TRUE(isBinaryContent(emptyFirst));
  EXPECT_FALSE(isBinaryContent(std::span<const std::string_view>()));
}

}  // namespace
}  // namespace kelvora::query
