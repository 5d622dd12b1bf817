#include "git/object/tree_body.h"

#include "git/io/parse_steps.h"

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
  // A walk down the history looks one name up in a wide folder at most of
  // its steps, so the entries are checked against treeParser's grammar on the
  // raw bytes (octal digits, a space, the name up to its NUL, the raw name)
  // without being built, and the scan ends at the entry.
  const char* at = body.data();
  const char* const end = at + body.size();
  while (at < end) {
    const char* space = at;
    while (space < end && static_cast<unsigned char>(*space - '0') < 8) ++space;
    if (space == at || space == end || *space != ' ') return std::nullopt;
    const char* nameStart = space + 1;
    const char* nameEnd = nameStart;
    while (nameEnd < end && *nameEnd != '\0') ++nameEnd;
    if (static_cast<size_t>(end - nameEnd) < 1 + kRefBytes) return std::nullopt;
    if (std::string_view(nameStart, static_cast<size_t>(nameEnd - nameStart)) == name) {
      return refFromBinary(std::string_view(nameEnd + 1, kRefBytes));
    }
    at = nameEnd + 1 + kRefBytes;
  }
  return std::nullopt;
}

EntryKind entryKind(int32_t mode) {
  switch (mode & kTypeBits) {
    case kFolderType: return EntryKind::Folder;
    case kGitlinkType: return EntryKind::Gitlink;
    default: return EntryKind::Blob;
  }
}

}  // namespace kelvora::git
