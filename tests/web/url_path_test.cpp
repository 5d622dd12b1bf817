/*
 * Checks both directions of URL path handling. splitTarget turns a raw request target into decoded
 * pieces and a raw query, and cleanPathPieces then accepts those pieces or asks for a redirect.
 * joinUrl and redirectLocation encode pieces back into URLs.
 */
#include "web/url_path.h"

#include <gtest/gtest.h>

namespace kelvora::web {
namespace {

using Pieces = std::vector<std::string>;

TEST(UrlPath, SplitsRawTargetsIntoDecodedPieces) {
  struct Case {
    std::string target;
    // nullopt means the target must be rejected; the query is then not compared.
    std::optional<Pieces> pieces;
    std::string query;
  };
  // Slashes split before decoding, so origin%2Fmaster stays one piece. Malformed escapes remain
  // literal, while the invalid UTF-8 byte %FF becomes U+FFFD.
  const Case cases[] = {
      {"/", Pieces{}, ""},
      {"/branches_list", Pieces{"branches_list"}, ""},
      {"/branches_list/", Pieces{"branches_list", ""}, ""},
      {"//", Pieces{"", ""}, ""},
      {"/compare_branches/origin%2Fmaster/HEAD", Pieces{"compare_branches", "origin/master", "HEAD"}, ""},
      {"/a%20b/%C3%A9", Pieces{"a b", "é"}, ""},
      {"/a%zz/%4", Pieces{"a%zz", "%4"}, ""},
      {"/a+b", Pieces{"a+b"}, ""},
      {"/commit/abc/?x=1", Pieces{"commit", "abc", ""}, "x=1"},
      {"/a%FFb", Pieces{"a\xEF\xBF\xBD" "b"}, ""},
      {"/a%00b", std::nullopt, ""},
      {"http://127.0.0.1/", std::nullopt, ""},
      {"*", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<SplitTarget> split = splitTarget(c.target);
    // Must abort on a mismatch, because the dereference of c.pieces below relies on both sides
    // agreeing.
    ASSERT_EQ(split.has_value(), c.pieces.has_value()) << c.target;
    if (!split) continue;
    EXPECT_EQ(split->pieces, *c.pieces) << c.target;
    EXPECT_EQ(split->rawQuery, c.query) << c.target;
  }
}

TEST(UrlPath, CleaningRedirectsEmptyPiecesAndUnescapesDashes) {
  EXPECT_EQ(cleanPathPieces({}), CleanedPath(CleanPieces{{}}));
  EXPECT_EQ(cleanPathPieces({"branches_list", ""}), CleanedPath(RedirectPieces{{"branches_list"}}));
  EXPECT_EQ(cleanPathPieces({"commit", "", "abc"}), CleanedPath(RedirectPieces{{"commit", "abc"}}));
  EXPECT_EQ(cleanPathPieces({"", "commit", "abc"}), CleanedPath(RedirectPieces{{"commit", "abc"}}));
  // A lone dash encodes an empty piece, so a literal dash travels as two; joinUrl applies the
  // reverse mapping.
  EXPECT_EQ(cleanPathPieces({"-", "--", "a-b", "-x"}), CleanedPath(CleanPieces{{"", "-", "a-b", "-x"}}));
}

TEST(UrlPath, JoinsPiecesIntoUrls) {
  EXPECT_EQ(joinUrl(".", {}), "./");
  EXPECT_EQ(joinUrl(".", {"a b", "é"}), "./a%20b/%C3%A9");
  EXPECT_EQ(joinUrl(".", {"-"}), "./--");
  EXPECT_EQ(joinUrl(".", {"x", ""}), "./x/-");
  EXPECT_EQ(joinUrl(".", {"commit", "abc"}), "./commit/abc");
  EXPECT_EQ(joinUrl(".", {"a/b", "c\r\nd", "-_.~:@&=+$,"}), "./a%2Fb/c%0D%0Ad/-_.~:@&=+$,");
}

TEST(UrlPath, RedirectLocationsStayOnThisServer) {
  EXPECT_EQ(redirectLocation({}, ""), "/");
  EXPECT_EQ(redirectLocation({"branches_list"}, ""), "/branches_list");
  EXPECT_EQ(redirectLocation({"commit", "abc"}, "x=1"), "/commit/abc?x=1");
  // The single leading slash keeps evil.example a path segment; after two slashes a browser would
  // read it as a host.
  EXPECT_EQ(redirectLocation({"evil.example", "x"}, ""), "/evil.example/x");
  EXPECT_EQ(redirectLocation({"a/b"}, "q=\x01\x80"), "/a%2Fb?q=%01%80");
}

}  // namespace
}  // namespace kelvora::web
