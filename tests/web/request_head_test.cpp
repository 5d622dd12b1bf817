/*
 * Holds the request-head scanner to its limits with byte strings built from the limits themselves,
 * so the tests follow when a limit changes. One table scans finished strings in a single call and
 * checks the verdict and the head's length, on the bound and one past it. The second test feeds
 * one scanner growing prefixes of the same buffer and compares it with a single scan of the whole.
 * Together they require that how the bytes arrive makes no difference to the answer.
 */
#include "web/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::web {
namespace {

// A new scanner for each call, so nothing remembered from earlier bytes can influence the verdict.
HeadScan scanAll(std::string_view bytes) { return RequestHeadScanner().scan(bytes); }

std::string lines(size_t count, std::string_view line) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += line;
  return out;
}

TEST(RequestHead, EndsAtTheFirstBlankLineWithinItsBounds) {
  const std::string requestLine = "GET / HTTP/1.1\r\n";
  struct Case {
    std::string bytes;
    HeadVerdict verdict;
    size_t length;
  };
  // "GET /" has 5 characters and " HTTP/1.1" has 9, hence the 14: the line without its "\r\n" is
  // exactly kMaxRequestLine long.
  const std::string longLine = "GET /" + std::string(kMaxRequestLine - 14, 'a') + " HTTP/1.1";  // exactly the bound
  // The length includes the blank line and nothing after it: 14 + 4 = 18 for the bare request, 14
  // + 2 + 9 + 2 = 27 with "Host: x". The header block is counted from after the request line and
  // includes the final "\r\n\r\n", so kMaxHeaderBlock - 4 letters just fit and one more is too
  // many.
  const Case cases[] = {
      {"", HeadVerdict::Incomplete, 0},
      {"GET / HTTP/1.1\r\n\r\n", HeadVerdict::Complete, 18},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /next", HeadVerdict::Complete, 27},
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadVerdict::Incomplete, 0},
      // Only "\r\n" ends the head, as the server underneath reads it.
      {"GET / HTTP/1.1\r\nHost: x\r\n\n", HeadVerdict::Incomplete, 0},
      {"\r\n\r\n", HeadVerdict::Complete, 4},
      {longLine + "\r\n\r\n", HeadVerdict::Complete, kMaxRequestLine + 4},
      {longLine + "\r", HeadVerdict::Incomplete, 0},
      {longLine + "a", HeadVerdict::LineTooLong, 0},
      {longLine + "a\r\n\r\n", HeadVerdict::LineTooLong, 0},
      {std::string(kMaxHeadBytes, 'a'), HeadVerdict::LineTooLong, 0},
      {requestLine + lines(kMaxHeaderLines, "A: b\r\n") + "\r\n", HeadVerdict::Complete,
       requestLine.size() + kMaxHeaderLines * 6 + 2},
      {requestLine + lines(kMaxHeaderLines + 1, "A: b\r\n"), HeadVerdict::HeaderTooLarge, 0},
      {requestLine + lines(kMaxHeaderLines + 1, "\n"), HeadVerdict::HeaderTooLarge, 0},
      {requestLine + std::string(kMaxHeaderBlock - 4, 'h') + "\r\n\r\n", HeadVerdict::Complete,
       requestLine.size() + kMaxHeaderBlock},
      {requestLine + std::string(kMaxHeaderBlock - 3, 'h') + "\r\n\r\n", HeadVerdict::HeaderTooLarge, 0},
      {requestLine + std::string(kMaxHeaderBlock + 1, 'h'), HeadVerdict::HeaderTooLarge, 0},
  };
  for (const Case& c : cases) {
    HeadScan scan = scanAll(c.bytes);
    EXPECT_EQ(scan.verdict, c.verdict) << c.bytes.substr(0, 60) << " (" << c.bytes.size() << " bytes)";
    EXPECT_EQ(scan.length, c.length) << c.bytes.substr(0, 60);
  }
}

// Fed a byte at a time, the verdict and where it comes are those of the whole.
TEST(RequestHead, GrowingBytesGiveTheVerdictOfTheWhole) {
  const std::string heads[] = {
      "GET /x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAccept: */*\r\n\r\nrest",
      "GET /" + std::string(kMaxRequestLine, 'a') + "\r\n",
      "GET / HTTP/1.1\r\n" + lines(kMaxHeaderLines + 1, "A: b\r\n"),
  };
  for (const std::string& head : heads) {
    HeadScan whole = scanAll(head);
    RequestHeadScanner scanner;
    // The loop below needs a fresh HeadScan to read Incomplete, or no byte would be fed at all.
    HeadScan grown;
    size_t fed = 0;
    while (fed < head.size() && grown.verdict == HeadVerdict::Incomplete) grown = scanner.scan(std::string_view(head).substr(0, ++fed));
    EXPECT_EQ(grown.verdict, whole.verdict) << head.substr(0, 40);
    EXPECT_EQ(grown.length, whole.length) << head.substr(0, 40);
    // A complete head must be recognised on its last byte, not some bytes later; in the first
    // sample "rest" is never fed.
    if (whole.verdict == HeadVerdict::Complete) {
      EXPECT_EQ(fed, whole.length);
    }
  }
}

}  // namespace
}  // namespace kelvora::web
