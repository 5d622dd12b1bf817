/*
 * Walks the bytes of a tree object from front to back in one loop with two users: one builds the
 * whole Tree, the other picks out a single name without building entries. A fault shows only once
 * earlier entries have been visited, so both users withhold their result until the walk reports
 * success.
 */
#include "git/tree_body.h"

#include "git/parse_steps.h"

namespace kelvora::git {
namespace {

constexpr int32_t kTypeBits = 0170000;
constexpr int32_t kFolderType = 0040000;
constexpr int32_t kGitlinkType = 0160000;

// Calls visit(mode, name, raw ref) for each entry in stored order; false when
// the body is malformed (entries before the fault have been visited).
template <class Visit>
bool forEachEntry(std::string_view body, Visit visit) {
  ParseCursor cursor(body);
  while (!cursor.atEnd()) {
    auto mode = cursor.octalNumber();
    if (!mode || !cursor.expectByte(' ')) return false;
    std::string_view name = cursor.takeUntilByte('\0');
    if (!cursor.expectByte('\0')) return false;
    auto raw = cursor.takeBytes(kRefBytes);
    if (!raw) return false;
    visit(*mode, name, *raw);
  }
  return true;
}

}  // namespace

std::optional<Object> treeParser(std::string_view body) {
  Tree tree;
  const bool whole = forEachEntry(body, [&](int32_t mode, std::string_view name, std::string_view raw) {
    tree.entries.push_back(TreeEntry{mode, std::string(name), refFromBinary(raw)});
  });
  if (!whole) return std::nullopt;
  return tree;
}

std::optional<Ref> findTreeEntry(std::string_view body, std::string_view name) {
  std::optional<Ref> found;
  const bool whole = forEachEntry(body, [&](int32_t, std::string_view entryName, std::string_view raw) {
    // The first of repeated names wins. The walk goes on after a match, so a later fault still
    // makes the result absent.
    if (!found && entryName == name) found = refFromBinary(raw);
  });
  if (!whole) return std::nullopt;
  return found;
}

EntryKind entryKind(int32_t mode) {
  // Permission bits are masked off: 0100644 leaves 0100000, which falls to Blob.
  switch (mode & kTypeBits) {
    case kFolderType: return EntryKind::Folder;
    case kGitlinkType: return EntryKind::Gitlink;
    default: return EntryKind::Blob;
  }
}

}  // namespace kelvora::git
