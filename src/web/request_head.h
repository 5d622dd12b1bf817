// The head of one HTTP request (request line, header lines, blank line) as
// it arrives, checked against fixed bounds before more of it is read: the
// connection never holds more than kMaxHeadBytes of a head, however long a
// client goes on sending one.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvora::web {

// The request line without its line end (a longer one is answered 414).
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;
// The header lines with the blank line that ends them, and their count (431 beyond).
inline constexpr std::size_t kMaxHeaderBlock = 64 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 100;
// Past this many bytes every head has met one of the bounds above.
inline constexpr std::size_t kMaxHeadBytes = kMaxRequestLine + 2 + kMaxHeaderBlock;

enum class HeadVerdict : unsigned char {
  Incomplete,       // no blank line yet, within the bounds
  Complete,         // `length` bytes up to and with the blank line
  LineTooLong,      // 414
  HeaderTooLarge,   // 431
};

struct HeadScan {
  HeadVerdict verdict = HeadVerdict::Incomplete;
  std::size_t length = 0;
};

// Scans the bytes of one head as they grow, each byte once. Lines end at
// "\n"; the head ends at the first line after the request line that is
// exactly "\r\n", where the HTTP server underneath ends it too (it skips
// any other line that lacks the "\r"), so it never reads past what was
// checked here.
class RequestHeadScanner {
 public:
  // `received`: every byte of the head so far; it only grows between calls.
  HeadScan scan(std::string_view received);

 private:
  std::size_t scanned_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t headerStart_ = 0;  // 0 until the request line has ended
  std::size_t headerLines_ = 0;
};

}  // namespace kelvora::web
