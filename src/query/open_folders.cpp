/*
 * Guards a tree walk against endless descent by refusing a folder that is still open.
 */
#include "query/open_folders.h"

#include <string>

#include "text/fatal_error.h"

namespace kelvora::query {

void OpenFolders::enter(const git::Ref& ref) {
  if (!open_.insert(ref).second) throw FatalError("tree contains itself: " + git::refToHexString(ref));
}

}  // namespace kelvora::query
