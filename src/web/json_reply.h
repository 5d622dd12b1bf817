// The bodies of the query routes: one serialiser per reply record or list,
// and the error reply {"error": message} of a failed query. Each returns the
// whole JSON text; the handler sends it only once it is built, so a failure
// while writing becomes the internal-error reply, never a partial body.
// Members follow the record descriptions (closure/reply_descriptions.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "closure/json_writer.h"
#include "closure/reply_descriptions.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::web {

inline constexpr std::string_view jsonContentType = "application/json; charset=utf-8";
// Every reply says "nosniff", so a browser runs a script only under a script type.
inline constexpr std::string_view scriptContentType = "text/javascript; charset=utf-8";
inline constexpr std::string_view cssContentType = "text/css; charset=utf-8";

// The route piece that stands for the working directory; compared exactly.
inline constexpr std::string_view workingDirName = "__WORKING_DIR__";
// The start-state script's message when HEAD does not resolve in working-copy mode.
inline constexpr std::string_view headRefProblemText = "Problem reading HEAD ref";
// The single key of the error reply.
inline constexpr std::string_view errorKey = "error";

std::string commitOverviewToValue(const query::CommitOverview& overview);
std::string commitOverviewListToValue(const std::vector<query::CommitOverview>& overviews);
std::string remoteBranchesToValue(const query::RemoteBranches& remote);
std::string remoteBranchesListToValue(const std::vector<query::RemoteBranches>& remotes);
std::string blameInfoToValue(const query::BlameInfo& blame);
std::string fileComparisonToValue(const query::FileComparison& comparison);
std::string commitTreeDiffToValue(const query::CommitTreeDiff& element);
std::string commitTreeDiffListToValue(const std::vector<query::CommitTreeDiff>& elements);
std::string commitDetailToValue(const query::CommitDetail& detail);
std::string parentFileToValue(const query::ParentFile& file);

// {"error":message}, the message escaped like every JSON string.
std::string errorToValue(std::string_view message);

// The body of a query route: the record's JSON, or the error reply. Both go
// out with the success status.
template <class T>
std::string resultToValue(const query::Result<T>& result) {
  if (result.isError()) return errorToValue(result.error());
  return closure::toJson(result.value());
}

// The externs script body: built once, the same bytes for every request.
const std::string& getJSONExternR();

// A content with the type it is sent as.
struct TypedContent {
  std::string_view contentType;
  std::string content;
};

// A style sheet is sent as CSS whatever the request accepts.
TypedContent cssReply(std::string content, const std::vector<std::string>& acceptedTypes);

}  // namespace kelvora::web
