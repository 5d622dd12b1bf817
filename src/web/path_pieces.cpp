/*
 * Rebuilds a slash-separated path from its pieces, as a list or as one string.
 */
#include "web/path_pieces.h"

namespace kelvora::web {

namespace {
constexpr char kPathSeparator[] = "/";
}  // namespace

std::vector<std::string> prefixEachWithSlash(const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  out.reserve(2 * pieces.size());
  for (const auto& piece : pieces) {
    out.emplace_back(kPathSeparator);
    out.push_back(piece);
  }
  return out;
}

std::string joinPathPieces(const std::vector<std::string>& pieces) {
  std::string path;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Testing the index, not whether path is empty, keeps a leading empty piece: ["", "a"] gives
    // "/a".
    if (i != 0) path += kPathSeparator;
    path += pieces[i];
  }
  return path;
}

}  // namespace kelvora::web
