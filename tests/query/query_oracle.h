// What the query tests compare with git: change lists as "<A|D|M>\t<path>"
// sets, paths without the leading "/" and each component shown by the one
// name rule (git prints stored bytes).
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "query/core/records.h"
#include "support/fixture_repo.h"
#include "text/names.h"

namespace kelvora::query {

inline std::string shownPath(const std::string& stored) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = stored.find('/', start);
    out += text::nameText(stored.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

inline char changeLetter(const CommitTreeDiff& element) {
  switch (element.variant) {
    case CommitTreeDiff::Variant::AddElement: return 'A';
    case CommitTreeDiff::Variant::DelElement: return 'D';
    default: return 'M';
  }
}

inline std::set<std::string> changeSet(const std::vector<CommitTreeDiff>& changes) {
  std::set<std::string> out;
  for (const CommitTreeDiff& c : changes) out.insert(std::string(1, changeLetter(c)) + "\t" + c.name.substr(1));
  return out;
}

// `git diff-tree -r --name-status` of `args` ("OLD NEW", or "--root REV"), a
// type change shown as the modification it is here.
inline std::set<std::string> gitChangeSet(testing::FixtureRepo& repo, const std::string& args) {
  std::istringstream lines(repo.git("-c core.quotePath=false diff-tree -r --no-renames --name-status --no-commit-id " + args));
  std::set<std::string> out;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    char letter = line[0] == 'T' ? 'M' : line[0];
    out.insert(std::string(1, letter) + "\t" + shownPath(line.substr(line.find('\t') + 1)));
  }
  return out;
}

}  // namespace kelvora::query
