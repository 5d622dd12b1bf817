// One value of a git config file's text (git-config(1) syntax): sections
// in "[...]" (names without case), "key = value" lines, "#" and ";"
// comments, double quotes, the escapes \\ \" \n \t \b and a "\" that joins
// the next line. Include directives are not followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora::git {

// Whether `a` and `b` are the same name compared without case, as git
// compares section and key names (and the words some values take).
bool sameConfigName(std::string_view a, std::string_view b);

// The last value that `text` gives `key` in the section `section` (one
// without a subsection; both compared without case); absent when none.
// A key written without "=" has the value "true". Reading stops at the
// first malformed line; values before it count.
std::optional<std::string> lastConfigValue(std::string_view text, std::string_view section, std::string_view key);

// Every key and value `text` gives in the section `section` (one without a
// subsection, compared without case), in the order written, keys in lower
// case; reading stops as lastConfigValue's does.
std::vector<std::pair<std::string, std::string>> configSectionValues(std::string_view text,
                                                                     std::string_view section);

}  // namespace kelvora::git
