#include "git/refs/packed_refs.h"

#include "git/io/parse_steps.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kRefsPrefix = " refs/";
constexpr std::string_view kTags = "tags/";
constexpr std::string_view kRemotes = "remotes/";
constexpr std::string_view kHeads = "heads/";
constexpr char kComment = '#';

// The rest of the line (possibly empty) and its line feed, if any.
std::string_view restOfLine(ParseCursor& cursor) {
  std::string_view rest = cursor.takeUntilByte('\n');
  cursor.expectByte('\n');
  return rest;
}

// One reference line from its first byte; absent when it is of no form we keep.
std::optional<PackedRefKind> referenceLine(ParseCursor& cursor) {
  auto hex = cursor.takeBytes(kRefHexDigits);
  if (!hex || !isAllHexBytes(*hex) || !cursor.expectLiteral(kRefsPrefix)) return std::nullopt;
  Ref ref = refFromHex(*hex);
  if (cursor.expectLiteral(kTags)) return RefTag{ref, std::string(restOfLine(cursor))};
  if (cursor.expectLiteral(kHeads)) return RefLocal{ref, std::string(restOfLine(cursor))};
  if (!cursor.expectLiteral(kRemotes)) return std::nullopt;
  size_t afterRemotes = cursor.position();
  std::string_view remote = cursor.takeUntilEitherByte('/', '\n');
  if (!cursor.expectByte('/')) {
    cursor.rewind(afterRemotes);
    return RefOther{ref, std::string(restOfLine(cursor))};
  }
  std::string branch(restOfLine(cursor));
  return RefRemote{std::string(remote), {{ref, std::move(branch)}}};
}

// Appends `entry`, folding a remote branch into the entry before it when
// that is a run of the same remote.
void appendMerged(std::vector<PackedRefKind>& entries, PackedRefKind entry) {
  if (auto* remote = std::get_if<RefRemote>(&entry); remote && !entries.empty()) {
    if (auto* last = std::get_if<RefRemote>(&entries.back()); last && last->remote == remote->remote) {
      last->branches.insert(last->branches.end(), remote->branches.begin(), remote->branches.end());
      return;
    }
  }
  entries.push_back(std::move(entry));
}
}  // namespace

std::optional<std::vector<PackedRefKind>> packedRefsParser(std::string_view content) {
  ParseCursor cursor(content);
  std::vector<PackedRefKind> entries;
  bool recognised = false;
  while (!cursor.atEnd()) {
    size_t lineStart = cursor.position();
    if (cursor.expectByte(kComment)) {
      restOfLine(cursor);
      recognised = true;
      continue;
    }
    if (auto entry = referenceLine(cursor)) {
      appendMerged(entries, std::move(*entry));
      recognised = true;
      continue;
    }
    // A line we do not keep ends at its own line feed, wherever the failed
    // attempt stopped (an empty line's 40 bytes may have run into the next).
    cursor.rewind(lineStart);
    restOfLine(cursor);
  }
  if (!recognised) return std::nullopt;
  return entries;
}

}  // namespace kelvora::git
