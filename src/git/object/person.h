// The person line of commits and tags: "Name <mail> seconds zone\n".
#pragma once

#include <optional>

#include "git/object/objects.h"
#include "git/io/parse_steps.h"

namespace kelvora::git {

// Reads one person line from the byte after its keyword's space up to and
// including its line feed. The name is the bytes before the first "<" less
// their last byte (the separating space); the mail runs to the first ">".
// Absent, with nothing consumed, when the line does not fit: no "<" or ">",
// not exactly one space around the time stamp, no digits, anything but the
// line feed after the zone.
std::optional<CommitAuthor> personParser(ParseCursor& cursor);

}  // namespace kelvora::git
