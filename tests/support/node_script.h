// Runs JavaScript under the machine's node, to check that what the server
// writes parses and means what it should to a JavaScript engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/fixture_repo.h"

namespace kelvora::testing {

// A file written beside the script: name, then content.
using NodeFile = std::pair<std::string, std::string>;

// Writes `files` and `script` ("main.js") into a temporary folder and runs
// `node main.js` there; stdout is captured. Throws when node is missing.
CommandResult runNodeScript(const std::string& script, const std::vector<NodeFile>& files = {});

}  // namespace kelvora::testing
