/*
 * Follows the parent links from the deepest level up, falling through to the repository-wide sets
 * while no rule speaks.
 */
#include "query/ignore/ignore_levels.h"

namespace kelvora::query {

bool isIgnoredPath(const IgnoreLevel* deepest, const RepositoryWideRules& wide, std::string_view path,
                   bool isFolder) {
  for (const IgnoreLevel* level = deepest; level; level = level->parent.get()) {
    // With base 2, "a/b" is tested as "b".
    if (std::optional<bool> said = level->rules->decide(path.substr(level->base), isFolder)) return *said;
  }
  if (std::optional<bool> said = wide.exclude.decide(path, isFolder)) return *said;
  return wide.global.isIgnored(path, isFolder);
}

}  // namespace kelvora::query
