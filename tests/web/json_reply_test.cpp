/*
 * Pins the exact text of JSON replies, errors and joined paths. Serialisers are mostly checked
 * against each other, a list against its elements or one error route against another, with a few
 * literal strings fixing the actual bytes.
 */
#include "web/json_reply.h"

#include <gtest/gtest.h>

#include "closure/externs.h"
#include "web/path_pieces.h"

namespace kelvora::web {
namespace {

TEST(ErrorReply, IsTheSameBytesFromEveryReplyFunction) {
  for (std::string message : {"", "Can't find commit (x)", "a \"q\" \\ \n </script>"}) {
    const std::string direct = errorToValue(message);
    EXPECT_EQ(direct, resultToValue(query::Result<query::CommitDetail>(query::fail(message)))) << message;
    // The success type differs from the line above, showing that it leaves no trace in an error
    // reply.
    EXPECT_EQ(direct, resultToValue(query::Result<std::vector<query::CommitOverview>>(query::fail(message))));
    EXPECT_EQ(direct, closure::toJson(closure::ErrorReturn{message}));
  }
  EXPECT_EQ(errorToValue(""), R"({"error":""})");
  EXPECT_EQ(errorToValue("a \"q\"\n<"), R"({"error":"a \"q\"\n\u003c"})");
}

TEST(ReplySerialisers, ListsAreArraysOfTheElementReplies) {
  const query::CommitOverview overview{{}, "m", git::Ref{}, "a", 7};
  EXPECT_EQ(commitOverviewListToValue({}), "[]");
  EXPECT_EQ(commitOverviewListToValue({overview}), "[" + commitOverviewToValue(overview) + "]");
  // Equal elements are kept twice, joined by a comma without a space.
  EXPECT_EQ(commitOverviewListToValue({overview, overview}),
            "[" + commitOverviewToValue(overview) + "," + commitOverviewToValue(overview) + "]");
  const auto element = query::makeAddElement("f", git::Ref{});
  EXPECT_EQ(commitTreeDiffListToValue({element}), "[" + commitTreeDiffToValue(element) + "]");
  EXPECT_EQ(commitTreeDiffToValue(element).front(), '{') << "the tree route answers one object";
  const query::RemoteBranches remote{"origin", {}};
  EXPECT_EQ(remoteBranchesListToValue({remote}), R"([{"name":"origin","branches":[]}])");
  // A successful result serialises as the bare value, with no wrapper around it.
  EXPECT_EQ(resultToValue(query::Result<query::RemoteBranches>(remote)), remoteBranchesToValue(remote));
}

TEST(ReplySerialisers, ExternsAndStyleSheetsKeepTheirFixedForms) {
  // Comparing addresses shows that both functions return the same object, not equal copies.
  EXPECT_EQ(&getJSONExternR(), &closure::externsFile());
  const auto css = cssReply("a{}", {"application/json"});
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  EXPECT_EQ(css.content, "a{}");
  EXPECT_EQ(workingDirName, "__WORKING_DIR__");
}

TEST(PathPieces, JoinWithOneSlashBetweenNeighbours) {
  struct Case {
    std::vector<std::string> pieces;
    std::string joined;
  };
  // Empty pieces are kept, so n pieces give n-1 joining slashes: "a", "", "b" becomes "a//b".
  const Case cases[] = {
      {{}, ""},
      {{"main.c"}, "main.c"},
      {{"src", "lib", "main.c"}, "src/lib/main.c"},
      {{"a", "", "b"}, "a//b"},
      {{"a/b", "c"}, "a/b/c"},
      {{"", ""}, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPathPieces(c.pieces), c.joined);
  EXPECT_EQ(prefixEachWithSlash({}), std::vector<std::string>{});
  // Here the first piece gets a slash too, so two pieces become four entries.
  EXPECT_EQ(prefixEachWithSlash({"a", "b"}), (std::vector<std::string>{"/", "a", "/", "b"}));
}

}  // namespace
}  // namespace kelvora::web
