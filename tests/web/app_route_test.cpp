/*
 * Tests the route table in both directions: path pieces to a route, and a route back to its
 * pieces. The first two tests fix each direction against written-out tables, including input that
 * must match nothing. The last one chains the renderer with URL joining, splitting and cleaning,
 * and expects the dispatcher to return the route it started from.
 */
#include "web/app_route.h"

#include <gtest/gtest.h>

#include "web/url_path.h"

namespace kelvora::web {
namespace {

using Pieces = std::vector<std::string>;

TEST(RouteTable, DispatchesPathPiecesToTheirRoutes) {
  struct Case {
    Pieces pieces;
    std::optional<AppRoute> route;
  };
  // Routes that end in a file path, such as blame, take the remaining pieces and accept none; the
  // others need an exact count, though a piece may be empty. The number in commit_list is read
  // from its leading digits, so "25x" is 25 while "x" and "-1" match nothing. Values above
  // 2147483647 stay at that limit: cut to 32 bits, 4294967299 would become 3 and 4294967295 would
  // become -1.
  const Case cases[] = {
      {{}, plainRoute(RouteKind::RootR)},
      {{"favicon.ico"}, plainRoute(RouteKind::FaviconR)},
      {{"static-content", "favicon.ico"}, plainRoute(RouteKind::Favicon)},
      {{"commit", "abc"}, commitR("abc")},
      {{"commit"}, std::nullopt},
      {{"commit", "abc", "def"}, std::nullopt},
      {{"commit", ""}, commitR("")},
      {{"Commit", "abc"}, std::nullopt},
      {{"blame", "HEAD"}, blameR("HEAD", {})},
      {{"blame", "HEAD", "src", "a.c"}, blameR("HEAD", {"src", "a.c"})},
      {{"blame"}, std::nullopt},
      {{"ask_parent", "__WORKING_DIR__", "a"}, fileParentR("__WORKING_DIR__", {"a"})},
      {{"compare_files", "a", "b", "c"}, fileComparisonR("a", "b", "c", {})},
      {{"compare_files", "a", "b", "c", "d", "e"}, fileComparisonR("a", "b", "c", {"d", "e"})},
      {{"compare_files", "a", "b"}, std::nullopt},
      {{"compare_branches", "origin/master", "HEAD"}, branchComparisonR("origin/master", "HEAD")},
      {{"commit_list", "25", "abc"}, commitListR(25, "abc")},
      {{"commit_list", "007", "abc"}, commitListR(7, "abc")},
      {{"commit_list", "25x", "abc"}, commitListR(25, "abc")},
      {{"commit_list", "x", "abc"}, std::nullopt},
      {{"commit_list", "-1", "abc"}, std::nullopt},
      {{"commit_list", "+1", "abc"}, std::nullopt},
      {{"commit_list", "2147483647", "k"}, commitListR(2147483647, "k")},
      {{"commit_list", "2147483648", "k"}, commitListR(2147483647, "k")},
      {{"commit_list", "4294967299", "k"}, commitListR(2147483647, "k")},
      {{"commit_list", "4294967295", "k"}, commitListR(2147483647, "k")},
      {{"commit_list", "99999999999999999999999x", "k"}, commitListR(2147483647, "k")},
      {{"commit_list", "00000000000000000000003", "k"}, commitListR(3, "k")},
      {{"static-content", "kelvora.css", "x"}, std::nullopt},
      {{"static-content", "other.js"}, std::nullopt},
      {{"static-content", "base_page.html"}, std::nullopt},
      {{"kelvora.extern.js"}, plainRoute(RouteKind::JSONExternR)},
      {{"quit"}, plainRoute(RouteKind::QuitR)},
  };
  for (const Case& c : cases) {
    // Joins the pieces only for the failure message; {"commit", "abc"} shows as /commit/abc.
    std::string shown;
    for (const auto& p : c.pieces) shown += "/" + p;
    EXPECT_EQ(matchRoute(c.pieces), c.route) << shown;
  }
}

// Pieces are rendered raw: "b/c" stays one piece, and escaping is left to the URL step. Negative
// counts are rendered too, although the dispatcher refuses "-5", so such a route does not survive
// a round trip.
TEST(RouteTable, RendersRoutesToTheirPieces) {
  struct Case {
    AppRoute route;
    Pieces pieces;
  };
  const Case cases[] = {
      {plainRoute(RouteKind::RootR), {}},
      {plainRoute(RouteKind::FaviconR), {"favicon.ico"}},
      {plainRoute(RouteKind::Favicon), {"static-content", "favicon.ico"}},
      {plainRoute(RouteKind::JSONExternR), {"kelvora.extern.js"}},
      {blameR("k", {}), {"blame", "k"}},
      {blameR("k", {"src", "a.c"}), {"blame", "k", "src", "a.c"}},
      {fileComparisonR("a", "b/c", "d", {}), {"compare_files", "a", "b/c", "d"}},
      {commitListR(20, "k"), {"commit_list", "20", "k"}},
      {commitListR(0, "k"), {"commit_list", "0", "k"}},
      {commitListR(-5, "k"), {"commit_list", "-5", "k"}},
      {commitListR(-2147483647 - 1, "k"), {"commit_list", "-2147483648", "k"}},
      {branchComparisonR("x", "y"), {"compare_branches", "x", "y"}},
      {commitR(""), {"commit", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(routePathPieces(c.route), c.pieces) << routeName(c.route.kind);
  // Equality must cover the kind as well as the text, and the path to its full length; otherwise
  // the table checks above could pass for the wrong route.
  EXPECT_NE(commitR("k"), commitOverviewR("k"));
  EXPECT_NE(blameR("k", {"a"}), blameR("k", {"a", "b"}));
}

// Every route, rendered, joined, sent and cleaned, comes back as itself:
// the renderer and the dispatcher read the same fixed texts.
TEST(RouteTable, RenderedRoutesRoundTripThroughUrlAndRequest) {
  std::vector<AppRoute> routes;
  for (RouteKind plain : {RouteKind::FaviconR, RouteKind::RootR, RouteKind::BranchesR, RouteKind::QuitR,
                          RouteKind::InitialInfoR, RouteKind::JSONExternR, RouteKind::Composed, RouteKind::KelvoraCss,
                          RouteKind::KelvoraJs, RouteKind::Favicon, RouteKind::Syntax_highlight, RouteKind::Hilitra,
                          RouteKind::ThirdParty})
    routes.push_back(plainRoute(plain));
  // Each text must come back as the same single piece. "x/y" must not split in two, the literal
  // "%2F" must not turn into a slash, and "?#" must not start a query or fragment.
  const std::vector<std::string> awkward = {"a b", "é", "-", "--", "x/y", "%2F", "?#", "a-b"};
  for (const std::string& text : awkward) {
    // The text goes into both the revision and the file path, since either position could lose it.
    routes.push_back(blameR(text, {text, "f"}));
    routes.push_back(fileParentR("__WORKING_DIR__", {text}));
    routes.push_back(commitOverviewR(text));
    routes.push_back(commitTreeR(text));
    routes.push_back(branchComparisonR(text, "b"));
    routes.push_back(commitR(text));
    routes.push_back(commitListR(42, text));
    routes.push_back(fileComparisonR(text, text, text, {text}));
  }
  for (const AppRoute& route : routes) {
    std::string url = joinUrl("", routePathPieces(route));
    std::optional<SplitTarget> split = splitTarget(url);
    // Both assertions guard the accesses that follow: the split result is dereferenced, and
    // std::get throws if the variant holds something other than CleanPieces.
    ASSERT_TRUE(split) << url;
    CleanedPath cleaned = cleanPathPieces(split->pieces);
    ASSERT_TRUE(std::holds_alternative<CleanPieces>(cleaned)) << url;
    EXPECT_EQ(matchRoute(std::get<CleanPieces>(cleaned).pieces), route) << url;
  }
}

}  // namespace
}  // namespace kelvora::web
