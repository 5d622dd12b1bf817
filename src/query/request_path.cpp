/*
 * Cuts path texts into names and turns them into lookup spellings, error texts and one guarded
 * read. The guard and the lookup share a splitter, so both work on the same names. Only
 * readWorkingCopyPath applies the guard; requestPath by itself refuses nothing.
 */
#include "query/request_path.h"

#include "text/names.h"
#include "query/records.h"
#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "a//b\c/" gives a, b and c. The views point into `path`, whose bytes must outlive them.
std::vector<std::string_view> splitNames(std::string_view path) {
  std::vector<std::string_view> names;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i > start) names.push_back(path.substr(start, i - start));
  }
  return names;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

RequestPath requestPath(std::string_view path) {
  RequestPath out;
  for (std::string_view name : splitNames(path)) out.push_back(text::nameCandidates(name));
  return out;
}

std::string shownPath(const RequestPath& path) {
  std::string out;
  for (const git::NameSpellings& name : path) out += prependSlash(text::nameText(name.front()));
  return out;
}

bool leavesWorkingCopy(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  // This has to look at the raw text: splitting drops leading separators, so "/etc" would pass as
  // "etc".
  if (!path.empty() && isSeparator(path.front())) return true;
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return true;
  for (std::string_view name : splitNames(path)) {
    // Only a whole name counts, so "a..b" is accepted.
    if (name == "..") return true;
  }
  return false;
}

std::string readWorkingCopyPath(const std::string& workingCopy, std::string_view path) {
  const std::string shown(path);
  if (leavesWorkingCopy(path)) throw FatalError("path leaves the working copy: " + shown);
  return git::readWorkingCopyFile(workingCopy, requestPath(path), shown);
}

}  // namespace kelvora::query
