/*
 * Produces the script that hands the start page its first result, chosen by the start mode.
 * initialInfoScript() first rules out a repository without commits, except when comparing two
 * revisions, then visits the mode and runs its query. Each branch gives startStateScript() a
 * Result together with the call text that belongs to it, so a failure reaches the page the same
 * way as an answer.
 */
#include "web/initial_info.h"

#include <optional>
#include <variant>

#include "git/repository/head.h"
#include "query/history/blame_query.h"
#include "query/history/file_at_head.h"
#include "query/trees/revision_comparison.h"
#include "query/worktree/working_dir_diff.h"
#include "web/json_reply.h"
#include "web/start_check.h"

namespace kelvora::web {

namespace {

// The caller names T so that both arms of its conditional expression have the same Result type.
template <class T>
query::Result<T> headProblem(std::string_view message) {
  return query::fail(std::string(message));
}

}  // namespace

std::string startComparisonCall(std::string_view firstRevision, std::string_view secondRevision) {
  std::string out(startComparisonOpening);
  // Written as JSON strings, so a quote or backslash in a revision cannot break the call; main and
  // dev become "main", "dev".
  closure::appendJsonString(firstRevision, out);
  out += ", ";
  closure::appendJsonString(secondRevision, out);
  out += startComparisonClosing;
  return out;
}

std::string initialInfoScript(git::Git& git, const std::string& workingCopy, const query::IgnoreRules& ignoreRules,
                              const StartPageMode& startMode) {
  // The modes that start from HEAD say first that there is nothing to show yet.
  if (!std::holds_alternative<DiffCompare>(startMode)) {
    // The text is wrapped as a failed commit detail and goes out with startCommitCall, for the
    // blame and file modes too.
    if (std::optional<std::string> none = noCommitsYet(git)) {
      return startStateScript(query::Result<query::CommitDetail>(query::fail(*none)), startCommitCall);
    }
  }
  return std::visit(
      [&](const auto& mode) -> std::string {
        using Mode = std::decay_t<decltype(mode)>;
        // The branch is picked at compile time, so each one may use fields that only its mode has.
        // A mode not named in these tests falls to the last branch and must have a path.
        if constexpr (std::is_same_v<Mode, DiffWorking>) {
          const std::optional<git::Ref> head = git::readHeadFile(git);
          return startStateScript(
              head ? query::workingDirDiff(git, workingCopy, ignoreRules, startContextSize, *head)
                   : headProblem<query::CommitDetail>(headRefProblemText),
              startCommitCall);
        } else if constexpr (std::is_same_v<Mode, DiffCompare>) {
          // Never reads HEAD: two branches compare in a repository without one.
          return startStateScript(
              query::compareRevisions(git, startContextSize, mode.firstRevision, mode.secondRevision),
              startComparisonCall(mode.firstRevision, mode.secondRevision));
        } else if constexpr (std::is_same_v<Mode, DiffBlame>) {
          // The ref read from HEAD is turned back into hex text below, because blameFile() takes
          // its commit in that form.
          const std::optional<git::Ref> head = git::readHeadFile(git);
          return startStateScript(head ? query::blameFile(git, git::refToHexString(*head), mode.path)
                                       : headProblem<query::BlameInfo>(blameHeadProblemText),
                                  startBlameCall);
        } else {
          // The file query reads HEAD itself and splits the path by the one name rule.
          return startStateScript(query::fileAtHead(git, mode.path), startFileCall);
        }
      },
      startMode);
}

std::string getInitialInfoR(const Kelvora& app) {
  return initialInfoScript(*app.repository, app.workingCopy, app.ignoreRules, app.startMode);
}

}  // namespace kelvora::web
