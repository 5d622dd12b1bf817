// The file path a route carries as its trailing pieces, joined back.
#pragma once

#include <string>
#include <vector>

namespace kelvora::web {

// [p1, ..., pn] to ["/", p1, ..., "/", pn]; empty stays empty.
std::vector<std::string> prefixEachWithSlash(const std::vector<std::string>& pieces);

// p1 + "/" + p2 + ... + "/" + pn, pieces unchanged (an empty one leaves "//");
// no pieces give the empty path.
std::string joinPathPieces(const std::vector<std::string>& pieces);

}  // namespace kelvora::web
