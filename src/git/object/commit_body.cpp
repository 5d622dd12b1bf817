#include "git/object/commit_body.h"

#include "git/object/header_lines.h"
#include "git/object/person.h"
#include "text/reencode.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kTree = "tree ";
constexpr std::string_view kParent = "parent ";
constexpr std::string_view kAuthor = "author ";
constexpr std::string_view kCommitter = "committer ";
constexpr std::string_view kEncoding = "encoding ";

// The commit grammar through the end of the header, into `info`: its tree
// and parents, and its people when `people` is set; `encoding` receives the
// "encoding" header when given. The cursor is then on the message. As git
// reads a commit, a missing author or committer line is an empty person at
// time 0, and the header lines after the parents may come in any order.
bool parseHeader(ParseCursor& cursor, CommitInfo& info, bool people, std::string* encoding = nullptr) {
  auto tree = refLine(cursor, kTree);
  if (!tree) return false;
  info.commitTree = *tree;
  while (auto parent = refLine(cursor, kParent)) info.commitParents.push_back(*parent);
  // A parent line that is no parent makes the commit unreadable, as in git.
  if (cursor.expectLiteral(kParent)) return false;
  std::optional<CommitAuthor> author, committer;
  while (!cursor.expectByte('\n')) {
    if (!author && cursor.expectLiteral(kAuthor)) {
      author = personParser(cursor);
      if (!author) return false;
    } else if (!committer && cursor.expectLiteral(kCommitter)) {
      committer = personParser(cursor);
      if (!committer) return false;
    } else if (encoding != nullptr && encoding->empty() && cursor.expectLiteral(kEncoding)) {
      *encoding = std::string(cursor.takeUntilByte('\n'));
      if (!cursor.expectByte('\n')) return false;
    } else {
      // Any other header line, continuation lines (" ...") of signatures included.
      cursor.takeUntilByte('\n');
      if (!cursor.expectByte('\n')) return false;
    }
  }
  if (people) {
    if (author) info.commitAuthor = std::move(*author);
    if (committer) info.commitCommitter = std::move(*committer);
  }
  return true;
}

// The texts a commit names in its encoding, made UTF-8 where they are not
// (git shows them re-encoded; bytes that stay invalid show as U+FFFD).
void reencode(CommitInfo& info, const std::string& encoding) {
  if (encoding.empty()) return;
  info.commitMessage = text::utf8FromEncoding(encoding, std::move(info.commitMessage));
  info.commitAuthor.authorName = text::utf8FromEncoding(encoding, std::move(info.commitAuthor.authorName));
  info.commitCommitter.authorName = text::utf8FromEncoding(encoding, std::move(info.commitCommitter.authorName));
}
}  // namespace

std::optional<Object> commitParser(std::string_view body) {
  ParseCursor cursor(body);
  CommitInfo info;
  std::string encoding;
  if (!parseHeader(cursor, info, true, &encoding)) return std::nullopt;
  info.commitMessage = std::string(cursor.takeRest());
  reencode(info, encoding);
  return Commit{std::move(info)};
}

std::optional<CommitInfo> commitLinksParser(std::string_view body) {
  ParseCursor cursor(body);
  CommitInfo info;
  if (!parseHeader(cursor, info, false)) return std::nullopt;
  return info;
}

}  // namespace kelvora::git
