#include "text/uninitialized_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvora::text {
namespace {

// Sizes around the small-string buffer too: leaving it once gave the
// string its grown capacity as length.
TEST(UninitializedString, HasExactlyTheSizeAskedForAndTakesWhatIsWritten) {
  for (size_t size : {0, 1, 15, 16, 17, 29, 30, 31, 100, 4096, 1 << 20}) {
    std::string bytes = uninitializedString(size);
    ASSERT_EQ(bytes.size(), size);
    std::memset(bytes.data(), 'k', size);
    EXPECT_EQ(bytes, std::string(size, 'k'));
    EXPECT_EQ(bytes.c_str()[size], '\0');
  }
}

}  // namespace
}  // namespace kelvora::text
