#include "git/io/warning_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace kelvora::git {

void logWarning(std::string_view message) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &parts);
  std::string line = std::string(stamp) + " [Warning] " + std::string(message) + "\n";
  // One call, so stdio's own lock keeps the record whole beside other writers.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kelvora::git
