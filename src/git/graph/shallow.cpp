/*
 * Turns the shallow file's text into a set, so repeated names collapse, and serves it through a
 * stamped file cache. One malformed line fails the whole parse.
 */
#include "git/graph/shallow.h"

#include <string>

#include "git/layout/git_dir_paths.h"
#include "text/fatal_error.h"
#include "text/quoted_literal.h"

namespace kelvora::git {

ShallowCommits parseShallowFile(std::string_view content) {
  ShallowCommits commits;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a newline is still parsed, and leaves nothing for another round.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (line.empty()) continue;
    // A carriage return counts towards the length, so a line ending in CRLF is refused.
    if (line.size() != kRefHexDigits || !isAllHexBytes(line)) {
      throw FatalError("bad shallow line: " + text::quotedLiteral(line));
    }
    commits.insert(refFromHex(line));
  }
  return commits;
}

ShallowCache::ShallowCache()
    : file_([](std::optional<std::string_view> content) {
        return std::make_shared<const ShallowCommits>(content ? parseShallowFile(*content) : ShallowCommits{});
      },
            kShallowCap) {}

std::shared_ptr<const ShallowCommits> ShallowCache::get(std::string_view gitDir) {
  return file_.get(shallowPath(gitDir));
}

}  // namespace kelvora::git
