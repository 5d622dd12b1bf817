// Paths of object files inside a git directory. Pure joins: nothing here
// touches the disk or fails.
#pragma once

#include <string>
#include <string_view>

#include "git/object/ref.h"

namespace kelvora::git {

// <git>/objects/<first 2 hex digits>/<other 38>
std::string looseObjectPath(std::string_view gitDir, const Ref& ref);
// <git>/objects/pack/pack-<40 hex>.pack
std::string packFilePath(std::string_view gitDir, const Ref& pack);
// <git>/objects/pack/pack-<40 hex>.idx
std::string packIndexPath(std::string_view gitDir, const Ref& pack);

}  // namespace kelvora::git
