// The two logs on standard output: the request log (off with "quiet") and
// the frame's error lines (always). One lock, one flush per record, so the
// records of concurrent requests never interleave. No record holds the
// access token: a token parameter of a target is written as "token=*".
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace kelvora::web {

class FrameLog {
 public:
  // Writes to `out` (standard output in the program), which it switches to
  // 4096-byte block buffering; each record is flushed whole.
  explicit FrameLog(std::FILE* out);

  // One line for a failed handler: time, level, request and what failed.
  void error(std::string_view method, std::string_view target, std::string_view what);
  // The record of one answered request: method and path, its Accept header
  // and the reply's status with the time taken.
  void request(std::string_view method, std::string_view target, std::string_view accept, int status,
               double seconds);

 private:
  std::FILE* out_;
  std::mutex mutex_;
};

// The reason phrase of the statuses this server answers.
std::string_view statusReason(int status);

}  // namespace kelvora::web
