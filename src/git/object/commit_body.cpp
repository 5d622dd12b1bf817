#include "git/object/commit_body.h"

#include "git/object/header_lines.h"
#include "git/object/person.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kTree = "tree ";
constexpr std::string_view kParent = "parent ";
constexpr std::string_view kAuthor = "author ";
constexpr std::string_view kCommitter = "committer ";

// The commit grammar through the end of the header, into `info`: its tree
// and parents, and its people when `people` is set. The cursor is then on
// the message.
bool parseHeader(ParseCursor& cursor, CommitInfo& info, bool people) {
  auto tree = refLine(cursor, kTree);
  if (!tree) return false;
  info.commitTree = *tree;
  while (auto parent = refLine(cursor, kParent)) info.commitParents.push_back(*parent);
  if (!cursor.expectLiteral(kAuthor)) return false;
  auto author = personParser(cursor);
  if (!author || !cursor.expectLiteral(kCommitter)) return false;
  auto committer = personParser(cursor);
  if (!committer || !skipToEndOfHeader(cursor)) return false;
  if (people) {
    info.commitAuthor = std::move(*author);
    info.commitCommitter = std::move(*committer);
  }
  return true;
}
}  // namespace

std::optional<Object> commitParser(std::string_view body) {
  ParseCursor cursor(body);
  CommitInfo info;
  if (!parseHeader(cursor, info, true)) return std::nullopt;
  info.commitMessage = std::string(cursor.takeRest());
  return Commit{std::move(info)};
}

std::optional<CommitInfo> commitLinksParser(std::string_view body) {
  ParseCursor cursor(body);
  CommitInfo info;
  if (!parseHeader(cursor, info, false)) return std::nullopt;
  return info;
}

}  // namespace kelvora::git
