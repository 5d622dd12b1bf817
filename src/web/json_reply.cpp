/*
 * Turns query records, lists of records and error messages into reply text. The record functions
 * add nothing of their own: toJson picks the layout from the argument's type, so a change to a
 * reply's members does not belong here. The functions share no state and can be called in any
 * order.
 */
#include "web/json_reply.h"

#include <utility>

#include "closure/externs.h"

namespace kelvora::web {

using closure::toJson;

std::string commitOverviewToValue(const query::CommitOverview& overview) { return toJson(overview); }
std::string commitOverviewListToValue(const std::vector<query::CommitOverview>& overviews) {
  return toJson(overviews);
}
std::string remoteBranchesToValue(const query::RemoteBranches& remote) { return toJson(remote); }
std::string remoteBranchesListToValue(const std::vector<query::RemoteBranches>& remotes) { return toJson(remotes); }
std::string blameInfoToValue(const query::BlameInfo& blame) { return toJson(blame); }
std::string fileComparisonToValue(const query::FileComparison& comparison) { return toJson(comparison); }
std::string commitTreeDiffToValue(const query::CommitTreeDiff& element) { return toJson(element); }
std::string commitTreeDiffListToValue(const std::vector<query::CommitTreeDiff>& elements) {
  return toJson(elements);
}
std::string commitDetailToValue(const query::CommitDetail& detail) { return toJson(detail); }
std::string parentFileToValue(const query::ParentFile& file) { return toJson(file); }

std::string errorToValue(std::string_view message) {
  // The record whose shape the externs declare, so the two cannot differ.
  return toJson(closure::ErrorReturn{std::string(message)});
}

const std::string& getJSONExternR() { return closure::externsFile(); }

// The content is taken by value and moved into the result, so a caller that passes a temporary
// style sheet pays for no copy of its text.
TypedContent cssReply(std::string content, const std::vector<std::string>&) {
  return {cssContentType, std::move(content)};
}

}  // namespace kelvora::web
