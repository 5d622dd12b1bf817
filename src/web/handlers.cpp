#include "web/handlers.h"

#include "query/blame_query.h"
#include "query/file_comparison.h"
#include "query/parent_file.h"
#include "web/json_reply.h"
#include "web/path_pieces.h"

namespace kelvora::web {
namespace {

// The working copy for the token, else the file in that revision.
query::FileRef fileSide(const std::string& revision, std::string path) {
  if (revision == workingDirName) return query::LocalRef{std::move(path)};
  return query::RepoRef{revision, std::move(path)};
}

}  // namespace

std::string getBlameR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path) {
  return resultToValue(query::blameFile(*app.repository, commit, joinPathPieces(path)));
}

std::string getFileParentR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path) {
  return resultToValue(
      query::findParentFile(*app.repository, app.workingCopy, fileSide(commit, joinPathPieces(path))));
}

std::string getFileComparisonR(const Kelvora& app, const std::string& firstRevision, const std::string& firstPath,
                               const std::string& secondRevision, const std::vector<std::string>& secondPath) {
  return resultToValue(query::compareFiles(*app.repository, app.workingCopy, fileSide(firstRevision, firstPath),
                                           fileSide(secondRevision, joinPathPieces(secondPath))));
}

}  // namespace kelvora::web
