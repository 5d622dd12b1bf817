// The start mode chosen on the command line: what the browser shows first.
// Paths of the file modes are relative to the working-copy root with "/"
// separators once start-up has settled them; revision names stay as typed.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kelvora::web {

struct DiffCompare {
  std::string firstRevision;
  std::string secondRevision;
  friend bool operator==(const DiffCompare&, const DiffCompare&) = default;
};
struct DiffBlame {
  std::string path;
  friend bool operator==(const DiffBlame&, const DiffBlame&) = default;
};
struct DiffFile {
  std::string path;
  friend bool operator==(const DiffFile&, const DiffFile&) = default;
};
struct DiffWorking {
  friend bool operator==(const DiffWorking&, const DiffWorking&) = default;
};

using StartPageMode = std::variant<DiffCompare, DiffBlame, DiffFile, DiffWorking>;

// The mode named by the non-option arguments: "blame" then a path, "compare"
// then two names, else the first word as a file, none for the working
// directory. Words compare exactly; later arguments are ignored.
StartPageMode startModeOf(const std::vector<std::string>& arguments);

}  // namespace kelvora::web
