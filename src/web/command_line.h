// The command line: four options read in any order, the usage text and the
// port text. Parsing is pure; nothing here touches the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/start_mode.h"

namespace kelvora::web {

// The configuration the command line gives. The port stays text until the
// repository has been found, so a bad port never hides the missing-repository
// message.
struct Conf {
  bool wantHelp = false;
  std::optional<std::string> serverPort;
  StartPageMode startMode = DiffWorking{};
  std::optional<std::string> devFolder;
  bool logRequests = true;
  friend bool operator==(const Conf&, const Conf&) = default;
};

// Reads `arguments` (program name excluded) the way GNU getopt_long does
// with permutation: options anywhere, "--" ends them, long names abbreviable
// to a unique prefix, short options clustered. Unknown or ambiguous options,
// a missing argument and an argument to an option that takes none are
// dropped without a word. A later option overrides an earlier one.
Conf parseCommandLine(const std::vector<std::string>& arguments);

// The help screen, without its final line end.
const std::string& usageText();

// The usage line of the command `word` ("compare", "blame") as
// "usage: kelvora [options] compare branch1 branch2"; the first usage line
// for a word no line names.
std::string usageLineOf(std::string_view word);

// The port of a port text: one whole-number literal with blanks around it,
// enclosing parentheses, a leading minus and the 0x / 0o forms, as the
// program has always accepted; only 1 to 65535 is a port. Absent otherwise.
std::optional<int> portFromText(std::string_view text);

}  // namespace kelvora::web
