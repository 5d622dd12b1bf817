#include "git/tree_body.h"

#include "git/parse_steps.h"

namespace kelvora::git {
namespace {

constexpr int32_t kTypeBits = 0170000;
constexpr int32_t kFolderType = 0040000;
constexpr int32_t kGitlinkType = 0160000;

}  // namespace

std::optional<Object> treeParser(std::string_view body) {
  ParseCursor cursor(body);
  Tree tree;
  while (!cursor.atEnd()) {
    auto mode = cursor.octalNumber();
    if (!mode || !cursor.expectByte(' ')) return std::nullopt;
    std::string_view name = cursor.takeUntilByte('\0');
    if (!cursor.expectByte('\0')) return std::nullopt;
    auto raw = cursor.takeBytes(kRefBytes);
    if (!raw) return std::nullopt;
    tree.entries.push_back(TreeEntry{*mode, std::string(name), refFromBinary(*raw)});
  }
  return tree;
}

EntryKind entryKind(int32_t mode) {
  switch (mode & kTypeBits) {
    case kFolderType: return EntryKind::Folder;
    case kGitlinkType: return EntryKind::Gitlink;
    default: return EntryKind::Blob;
  }
}

}  // namespace kelvora::git
