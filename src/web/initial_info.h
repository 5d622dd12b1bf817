// The start-state script "/initial_info.js": the answer to the first query,
// chosen by the start mode, handed to the client as `first_state`, or an
// alert with the failure message. Built anew on every request, so a reload
// shows the repository and the working copy as they are then.
//
// A query that answers a message gives the alert script (status 200 all the
// same). A raised error (corrupt data, an unreadable HEAD file) leaves the
// function: the request then gets the internal-error reply and no script,
// and the page stays blank without a message.
#pragma once

#include <string>
#include <string_view>

#include "closure/json_string.h"
#include "closure/json_writer.h"
#include "git/repository/repository.h"
#include "query/ignore/ignore_files.h"
#include "query/core/result.h"
#include "web/application.h"
#include "web/start_mode.h"

namespace kelvora::web {

inline constexpr std::string_view alertOpening = "alert(\"Error ";
inline constexpr std::string_view alertClosing = "\");";
inline constexpr std::string_view stateOpening = "var first_state = ";
inline constexpr std::string_view stateClosing = ";\n";
inline constexpr std::string_view startCommitCall = "Project.state.start_commit( first_state );\n";
inline constexpr std::string_view startFileCall = "Project.state.start_file( first_state );";
inline constexpr std::string_view startBlameCall = "Project.state.start_blame( first_state );";
inline constexpr std::string_view startComparisonOpening = "Project.state.start_comparison( first_state, ";
inline constexpr std::string_view startComparisonClosing = " );\n";

// The comparison's start call: the record and the two revisions as typed,
// which the page labels the comparison with.
std::string startComparisonCall(std::string_view firstRevision, std::string_view secondRevision);

// The messages of the modes that read HEAD themselves when it does not
// resolve (the file mode's comes from its query).
inline constexpr std::string_view blameHeadProblemText = "can't read HEAD ref";

// The working-copy and comparison queries show this many lines of context.
inline constexpr int startContextSize = 3;

// The body for a query's outcome: the record as `first_state` and the start
// call, or the alert with the message escaped as a JSON string's characters.
template <class T>
std::string startStateScript(const query::Result<T>& outcome, std::string_view startCall) {
  closure::JsonOutput out;
  if (outcome.isError()) {
    out.append(alertOpening);
    closure::appendJsonEscaped(outcome.error(), out);
    out.append(alertClosing);
  } else {
    out.append(stateOpening);
    closure::appendJson(outcome.value(), out);
    out.append(stateClosing);
    out.append(startCall);
  }
  return std::string(out.text());
}

// Runs the start mode's query on the repository (and, in working-copy mode,
// on the working copy at `workingCopy` less the ignored paths) and makes the body.
std::string initialInfoScript(git::Git& git, const std::string& workingCopy, const query::IgnoreRules& ignoreRules,
                              const StartPageMode& startMode);

// The handler of "/initial_info.js", sent as "text/javascript; charset=utf-8".
std::string getInitialInfoR(const Kelvora& app);

}  // namespace kelvora::web
