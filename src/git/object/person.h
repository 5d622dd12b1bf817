// The person line of commits and tags: "Name <mail> seconds zone\n".
#pragma once

#include <optional>

#include "git/object/objects.h"
#include "git/io/parse_steps.h"

namespace kelvora::git {

// Reads one person line from the byte after its keyword's space up to and
// including its line feed, never past it. The name is the bytes before the first "<" less
// their last byte (the separating space); the mail runs to the first ">".
// A line that does not fit (no "<" or ">", not exactly one space around the
// time stamp, no digits, anything but the line feed after the zone) is read
// as git reads it, up to its line feed: fields it cannot find are empty or
// zero. Absent, with nothing consumed, only when no line feed ends the line.
std::optional<CommitAuthor> personParser(ParseCursor& cursor);

}  // namespace kelvora::git
