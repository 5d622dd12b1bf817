// Warnings of the repository reader and the queries: something of the
// repository was left unused (a damaged commit-graph, an ignore file too
// large to read) and the reply is still right, only slower or less. One line
// on standard output beside the frame's error lines, written whole.
#pragma once

#include <string_view>

namespace kelvora::git {

// Writes "<UTC time> [Warning] <message>" as one record.
void logWarning(std::string_view message);

}  // namespace kelvora::git
