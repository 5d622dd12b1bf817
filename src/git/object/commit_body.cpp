#include "git/object/commit_body.h"

#include "git/object/header_lines.h"
#include "git/object/person.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kTree = "tree ";
constexpr std::string_view kParent = "parent ";
constexpr std::string_view kAuthor = "author ";
constexpr std::string_view kCommitter = "committer ";
}  // namespace

std::optional<Object> commitParser(std::string_view body) {
  ParseCursor cursor(body);
  CommitInfo info;
  auto tree = refLine(cursor, kTree);
  if (!tree) return std::nullopt;
  info.commitTree = *tree;
  while (auto parent = refLine(cursor, kParent)) info.commitParents.push_back(*parent);
  if (!cursor.expectLiteral(kAuthor)) return std::nullopt;
  auto author = personParser(cursor);
  if (!author || !cursor.expectLiteral(kCommitter)) return std::nullopt;
  auto committer = personParser(cursor);
  if (!committer || !skipToEndOfHeader(cursor)) return std::nullopt;
  info.commitAuthor = std::move(*author);
  info.commitCommitter = std::move(*committer);
  info.commitMessage = std::string(cursor.takeRest());
  return Commit{std::move(info)};
}

}  // namespace kelvora::git
