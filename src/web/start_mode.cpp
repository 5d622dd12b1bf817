/*
 * Picks the start mode from the first word; a command with too few names falls through, so
 * `compare main` gives DiffFile{"compare"}.
 */
#include "web/start_mode.h"

namespace kelvora::web {

StartPageMode startModeOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return DiffWorking{};
  const std::string& first = arguments[0];
  if (first == "blame" && arguments.size() >= 2) return DiffBlame{arguments[1]};
  if (first == "compare" && arguments.size() >= 3) return DiffCompare{arguments[1], arguments[2]};
  return DiffFile{first};
}

}  // namespace kelvora::web
