// git's precedence among the ignore files that apply to one path: the
// ".gitignore" files of its folders from the deepest up, then
// info/exclude, then the global file; the first file whose rules say
// anything about the path decides, and within a file the last matching
// rule does. That nothing below an ignored folder comes back is the walk's
// part: it does not enter such a folder.
#pragma once

#include <memory>
#include <string_view>

#include "query/ignore/ignore_files.h"
#include "query/ignore/ignore_rules.h"

namespace kelvora::query {

// The folder files in force inside one folder of a walk, deepest first;
// folders without a file share their parent's level.
struct IgnoreLevel {
  std::shared_ptr<const IgnoredSet> rules;    // one folder's ".gitignore"
  size_t base = 0;                            // that folder's relative path and its "/": 0 for the root
  std::shared_ptr<const IgnoreLevel> parent;  // the files of the folders above
};

// Whether `path` (relative to the working-copy root) is ignored, when
// `deepest` are the files of its folder.
bool isIgnoredPath(const IgnoreLevel* deepest, const RepositoryWideRules& wide, std::string_view path,
                   bool isFolder);

}  // namespace kelvora::query
