// The body of a commit object: "tree", "parent" lines, "author",
// "committer", any further headers (gpgsig, encoding, mergetag ...), a blank
// line and the message.
#pragma once

#include <optional>
#include <string_view>

#include "git/object/objects.h"

namespace kelvora::git {

// The Commit of `body`, absent when it does not fit the commit grammar.
// Headers after the committer line are skipped with their continuation
// lines, so signed commits read like any other. A 40-byte tree or parent
// text that is not hex throws refFromHex's FatalError.
std::optional<Object> commitParser(std::string_view body);

// The tree and parents of `body`, the rest of the CommitInfo left empty;
// absent where commitParser's is, so a walk that needs only the links reads
// the same commits as one that keeps everything, without copying the people
// and the message.
std::optional<CommitInfo> commitLinksParser(std::string_view body);

}  // namespace kelvora::git
