// Request paths as pieces and back: splitting a raw request target, the
// path cleaning that precedes routing, and the URL joining of rendered
// pieces. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvora::web {

// A request target split at its first "?".
struct SplitTarget {
  std::vector<std::string> pieces;  // percent-decoded, UTF-8 text
  std::string rawQuery;             // after the "?", undecoded; empty when none
};

// Splits an origin-form target ("/a/b?q") at "/" and decodes each piece, so
// an encoded "/" stays inside its piece. "/" gives no piece, a trailing "/"
// a final empty piece. Invalid UTF-8 after decoding follows the one lenient
// rule. Absent for a target that does not begin with "/" and for a decoded
// NUL, which no path or revision can hold.
std::optional<SplitTarget> splitTarget(std::string_view target);

// The outcome of path cleaning: the pieces to route, or a redirect target.
struct CleanPieces {
  std::vector<std::string> pieces;
  friend bool operator==(const CleanPieces&, const CleanPieces&) = default;
};
struct RedirectPieces {
  std::vector<std::string> pieces;
  friend bool operator==(const RedirectPieces&, const RedirectPieces&) = default;
};
using CleanedPath = std::variant<CleanPieces, RedirectPieces>;

// Empty pieces make the path unclean: redirect to the pieces without them.
// Otherwise every piece made only of dashes loses one dash (the inverse of
// joinUrl's escape of such pieces).
CleanedPath cleanPathPieces(std::vector<std::string> pieces);

// The application root's bytes, then "/" and each piece escaped: letters,
// digits and "-_.~:@&=+$," as they are, every other byte as %XX. No pieces
// write one empty piece; a dash-only piece (the empty one too) gains a dash.
std::string joinUrl(std::string_view root, const std::vector<std::string>& pieces);

// The Location of the cleaning redirect: an absolute path from the server
// root (never "./", never "//"), then "?" and the query when there is one,
// with every control, space and non-ASCII byte of the query escaped.
std::string redirectLocation(const std::vector<std::string>& pieces, std::string_view rawQuery);

}  // namespace kelvora::web
