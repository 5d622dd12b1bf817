// The watch of a walk down one line of parents: a line that goes round,
// however long its lead-in and its loop, ends with the error naming a
// commit of the loop within a few times their length; a long line that does not
// go round passes.
#include "git/graph/visited_commits.h"

#include <gtest/gtest.h>

#include "support/fatal_message.h"

namespace kelvora::git {
namespace {

Ref refNumber(uint32_t n) {
  Ref ref;
  ref.bytes[0] = static_cast<uint8_t>(n >> 24);
  ref.bytes[1] = static_cast<uint8_t>(n >> 16);
  ref.bytes[2] = static_cast<uint8_t>(n >> 8);
  ref.bytes[3] = static_cast<uint8_t>(n);
  ref.bytes[19] = 1;  // never the zero name
  return ref;
}

TEST(LineRounds, ALineThatGoesRoundEndsNamingACommitOfTheLoop) {
  struct Case {
    uint32_t leadIn;
    uint32_t loop;
  };
  for (const Case c : {Case{0, 1}, Case{0, 2}, Case{5, 7}, Case{1000, 3}, Case{3, 1000}}) {
    SCOPED_TRACE(std::to_string(c.leadIn) + " + " + std::to_string(c.loop));
    LineRounds rounds;
    uint32_t steps = 0;
    std::string message;
    message = kelvora::testing::fatalMessage([&] {
      for (uint32_t at = 0;; at = at + 1 < c.leadIn + c.loop ? at + 1 : c.leadIn) {
        rounds.visit(refNumber(at));
        ASSERT_LE(++steps, 4 * (c.leadIn + c.loop) + 4);
      }
    });
    bool named = false;
    for (uint32_t at = c.leadIn; at < c.leadIn + c.loop; ++at) {
      named = named || message == "commit is its own ancestor: " + refToHexString(refNumber(at));
    }
    EXPECT_TRUE(named) << message;
  }
  LineRounds line;
  for (uint32_t at = 0; at < 100000; ++at) line.visit(refNumber(at));
}

}  // namespace
}  // namespace kelvora::git
