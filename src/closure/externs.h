// The externs script: the declarations of the seventeen reply types in their
// fixed order. The order is part of the text: a type named by an earlier
// declaration is spelled out there in full (DiffAction in DiffCommand is
// "string", CommitOverview inside CommitDetail and ParentFile is written
// out), and by its name only after its own declaration.
#pragma once

#include <string>

namespace kelvora::closure {

// The script text, built once on first use (safe from two threads at once)
// and shared read-only afterwards. Plain ASCII, so it is its own UTF-8.
const std::string& externsFile();

}  // namespace kelvora::closure
