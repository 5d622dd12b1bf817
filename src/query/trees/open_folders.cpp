/*
 * Ends a tree walk with a FatalError when it nests too deep or meets a folder it already stands
 * in.
 */
#include "query/trees/open_folders.h"

#include <string>

#include "text/fatal_error.h"

namespace kelvora::query {

void throwTooDeep(const std::string& where) {
  throw FatalError("folders nested deeper than " + std::to_string(kMaxFolderDepth) + " levels: " + where);
}

void OpenFolders::enter(const git::Ref& ref) {
  // With 4096 folders open the next one throws, so the set never holds more.
  if (open_.size() >= kMaxFolderDepth) throwTooDeep("tree " + git::refToHexString(ref));
  if (!open_.insert(ref).second) throw FatalError("tree contains itself: " + git::refToHexString(ref));
}

}  // namespace kelvora::query
