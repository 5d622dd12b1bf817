/*
 * Renders the externs script from the listed types' descriptions on the first call and returns
 * that same string from then on.
 */
#include "closure/externs.h"

#include "closure/reply_descriptions.h"
#include "closure/type_printer.h"

namespace kelvora::closure {

const std::string& externsFile() {
  // If rendering throws, the next call starts over.
  static const std::string text =
      renderDeclarations<ErrorReturn, git::Ref, diff::SubModification, diff::DiffCommand, diff::LineCut,
                         diff::DiffWithContext,
                         query::CommitTreeDiff, query::CommitDetail, diff::DiffAction, query::CommitPath,
                         query::ParentFile, query::CommitOverview, query::BranchInfo, query::RemoteBranches,
                         query::FileComparison, query::BlameRangeSource, query::BlameInfo>();
  return text;
}

}  // namespace kelvora::closure
