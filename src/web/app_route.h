// The route table: the one definition of the server's URL space. Matching a
// request's path pieces and rendering a route back into pieces are both read
// off the same table, so the two directions cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::web {

// The 21 routes in table order.
enum class RouteKind : std::uint8_t {
  FaviconR,
  RootR,
  BlameR,
  FileParentR,
  CommitOverviewR,
  CommitTreeR,
  BranchComparisonR,
  BranchesR,
  CommitR,
  CommitListR,
  FileComparisonR,
  QuitR,
  InitialInfoR,
  JSONExternR,
  Composed,
  KelvoraCss,
  KelvoraJs,
  Favicon,
  Syntax_highlight,
  Hilitra,
  ThirdParty,
};
inline constexpr int kRouteCount = 21;

// One route with its typed pieces in path order: the text pieces, the count
// of CommitListR, and the rest of the path of the open-ended routes.
struct AppRoute {
  RouteKind kind = RouteKind::RootR;
  std::vector<std::string> texts;
  std::int32_t count = 0;
  std::vector<std::string> rest;
  friend bool operator==(const AppRoute&, const AppRoute&) = default;
};

// Routes with fields, built from their fields in path order.
AppRoute blameR(std::string revision, std::vector<std::string> path);
AppRoute fileParentR(std::string commit, std::vector<std::string> path);
AppRoute commitOverviewR(std::string commit);
AppRoute commitTreeR(std::string commit);
AppRoute branchComparisonR(std::string source, std::string destination);
AppRoute commitR(std::string commit);
AppRoute commitListR(std::int32_t count, std::string commit);
AppRoute fileComparisonR(std::string firstRevision, std::string firstPath, std::string secondRevision,
                         std::vector<std::string> secondPath);
// A route without fields.
AppRoute plainRoute(RouteKind kind);

// The route's path pieces, unescaped (joinUrl escapes); no route renders a query.
std::vector<std::string> routePathPieces(const AppRoute& route);

// The route whose pattern fits the cleaned path pieces, or absent (not found).
// Fixed pieces compare exactly; a text piece takes any piece, an empty one
// too; the count takes the piece's leading ASCII digits.
std::optional<AppRoute> matchRoute(const std::vector<std::string>& pieces);

// The count piece: its leading ASCII digits, the rest ignored ("25x" is 25);
// a number above the largest 32-bit count is that largest, never a
// remainder of it. Absent without a leading digit.
std::optional<std::int32_t> readCountPiece(std::string_view piece);

// The route's constructor name, for logs and test messages.
std::string_view routeName(RouteKind kind);

}  // namespace kelvora::web
