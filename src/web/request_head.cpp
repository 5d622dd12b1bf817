/*
 * Resumes at `scanned_` on each call, takes in the lines that have ended, then tests the
 * unfinished one against the same size bounds. While `headerStart_` is 0 the request-line bound
 * applies, afterwards those of the header block. A scanner serves one head, since nothing resets
 * its offsets.
 */
#include "web/request_head.h"

namespace kelvora::web {
namespace {

// A line's length without its "\n" and one "\r" before it.
std::size_t contentLength(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.size();
}

}  // namespace

HeadScan RequestHeadScanner::scan(std::string_view received) {
  while (scanned_ < received.size()) {
    size_t end = received.find('\n', scanned_);
    if (end == std::string_view::npos) {
      scanned_ = received.size();
      break;
    }
    std::string_view line = received.substr(lineStart_, end + 1 - lineStart_);
    scanned_ = lineStart_ = end + 1;
    if (headerStart_ == 0) {
      if (contentLength(line) > kMaxRequestLine) return {HeadVerdict::LineTooLong, 0};
      headerStart_ = lineStart_;
      continue;
    }
    // Measured before the blank line is recognised, so that line counts towards the size but not
    // towards the line count.
    if (lineStart_ - headerStart_ > kMaxHeaderBlock) return {HeadVerdict::HeaderTooLarge, 0};
    if (line == "\r\n") return {HeadVerdict::Complete, lineStart_};
    if (++headerLines_ > kMaxHeaderLines) return {HeadVerdict::HeaderTooLarge, 0};
  }
  // The unfinished line already breaks a bound that its end could not mend.
  std::string_view open = received.substr(lineStart_);
  // A trailing "\r" is left out here too, as it may be half of the line end: 16384 bytes plus "\r"
  // still pass.
  if (headerStart_ == 0 && contentLength(open) > kMaxRequestLine) return {HeadVerdict::LineTooLong, 0};
  if (headerStart_ != 0 && received.size() - headerStart_ > kMaxHeaderBlock) return {HeadVerdict::HeaderTooLarge, 0};
  return {HeadVerdict::Incomplete, 0};
}

}  // namespace kelvora::web
