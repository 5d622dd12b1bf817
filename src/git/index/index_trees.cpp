/*
 * Decodes the cache-tree payload into a map from folder to tree name, and uses that map to build a
 * folder's tree without reading the tree object. The map is filled once, while the index is
 * parsed. treeAt first asks holdsTree whether the wanted name is the recorded one, then walks the
 * folder's run of items, taking files from the index and sub-folders from the map. A null result
 * means the caller must get the tree another way.
 */
#include "git/index/index_trees.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "git/index/index_file.h"

namespace kelvora::git {
namespace {

constexpr std::int32_t kModeTypeMask = 0170000, kModeRegular = 0100000, kModeSymlink = 0120000,
                       kModeGitlink = 0160000;
constexpr std::int32_t kModeFolder = 040000;

// A decimal number ended by `end`, "-1" allowed when `negative`; absent when malformed.
std::optional<long> readNumber(std::string_view payload, size_t& pos, char end, bool negative) {
  bool minus = negative && pos < payload.size() && payload[pos] == '-';
  if (minus) ++pos;
  long value = 0;
  size_t start = pos;
  while (pos < payload.size() && payload[pos] >= '0' && payload[pos] <= '9') {
    value = value * 10 + (payload[pos++] - '0');
    if (value > static_cast<long>(payload.size()) + 1) return std::nullopt;
  }
  if (pos == start || pos >= payload.size() || payload[pos] != end) return std::nullopt;
  ++pos;
  return minus ? -value : value;
}

}  // namespace

std::unordered_map<std::string, Ref> validCacheTrees(std::string_view payload) {
  struct Open {
    std::string path;
    // Nodes still to come directly below this one; at zero the folder is finished and the next
    // node belongs further up.
    long childrenLeft;
  };
  std::unordered_map<std::string, Ref> trees;
  std::vector<Open> open;
  bool first = true;
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t nul = payload.find('\0', pos);
    if (nul == std::string_view::npos) return {};
    std::string_view name = payload.substr(pos, nul - pos);
    pos = nul + 1;
    std::optional<long> entries = readNumber(payload, pos, ' ', true);
    std::optional<long> children = entries ? readNumber(payload, pos, '\n', false) : std::nullopt;
    if (!children) return {};
    while (!open.empty() && open.back().childrenLeft == 0) open.pop_back();
    std::string path;
    if (open.empty()) {
      if (!first) return {};  // a second root
    } else {
      // The root's own path stays empty, so its children get no leading slash: "", then "src",
      // then "src/git".
      path = open.back().path.empty() ? std::string(name) : open.back().path + "/" + std::string(name);
      --open.back().childrenLeft;
    }
    first = false;
    // An invalid node has no tree name after it, so reading one would swallow the next node. Its
    // children may still be valid and are followed.
    if (*entries >= 0) {
      if (payload.size() - pos < kRefBytes) return {};
      trees[path] = refFromBinary(payload.substr(pos, kRefBytes));
      pos += kRefBytes;
    }
    if (*children > 0) open.push_back(Open{std::move(path), *children});
  }
  return trees;
}

bool WorkingIndex::holdsTree(std::string_view relative, const Ref& ref) const {
  auto found = cachedTrees_.find(std::string(relative));
  return found != cachedTrees_.end() && found->second == ref;
}

std::shared_ptr<const ParsedTree> WorkingIndex::treeAt(std::string_view relative, const Ref& ref) const {
  if (!holdsTree(relative, ref)) return nullptr;
  std::string prefix(relative);
  if (!prefix.empty()) prefix += '/';
  auto below = [&](const TreeItem& item, std::string_view key) { return itemPath(item) < key; };
  auto begin = std::lower_bound(items_.begin(), items_.end(), std::string_view(prefix), below);
  auto end = items_.end();
  if (!prefix.empty()) {
    std::string after = prefix;
    after.back() = static_cast<char>('/' + 1);
    end = std::lower_bound(begin, items_.end(), std::string_view(after), below);
  }
  std::vector<TreeEntry> entries;
  for (auto it = begin; it != end;) {
    // A conflicted or intent-to-add entry has no place in a tree.
    if (!it->inTree) return nullptr;
    std::string_view rest = itemPath(*it).substr(prefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      std::int32_t type = it->mode & kModeTypeMask;
      if (type != kModeRegular && type != kModeSymlink && type != kModeGitlink) return nullptr;
      entries.push_back(TreeEntry{it->mode, std::string(rest), it->ref});
      ++it;
      continue;
    }
    std::string folder = prefix + std::string(rest.substr(0, slash));
    auto sub = cachedTrees_.find(folder);
    // The sub-tree's name can come only from the map, since the items here are the files below it.
    if (sub == cachedTrees_.end()) return nullptr;
    entries.push_back(TreeEntry{kModeFolder, std::string(rest.substr(0, slash)), sub->second});
    // Jumps past the sub-folder in one search: from "a/b/x" to the first path not less than
    // "a/b0", leaving its other entries unseen.
    folder += static_cast<char>('/' + 1);
    it = std::lower_bound(it, end, std::string_view(folder), below);
  }
  auto made = std::make_shared<const ParsedTree>(std::move(entries));
  // A file and a folder of one name (git never writes such an index) make no tree.
  for (size_t i = 1; i < made->size(); ++i) {
    // Neighbours by name are compared because in index order "b" and "b/x" can have "b.c" between
    // them.
    if (made->byName(i - 1).name == made->byName(i).name) return nullptr;
  }
  return made;
}

}  // namespace kelvora::git
