// The access token's pieces: making it, reading it from cookies and
// queries, and keeping it out of the logs.
#include "web/access_token.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvora::web {
namespace {

TEST(AccessToken, RandomTokensAreLongUrlSafeAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::optional<std::string> token = randomToken();
    // Stops the test here on failure, because the lines below dereference the token.
    ASSERT_TRUE(token);
    // 32 bytes: 256 bits, 43 base64url characters without padding.
    EXPECT_EQ(token->size(), 43u);
    EXPECT_TRUE(isUrlSafeToken(*token)) << *token;
    // A token from the environment may hold "." or "~", but base64url uses neither, so a made
    // token must not.
    EXPECT_EQ(token->find_first_of(".~"), std::string::npos) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// An empty value counts as unset and leads to a fresh 43-character token, while a value with a
// forbidden character gives no token and a message.
TEST(AccessToken, TheEnvironmentsTokenIsTakenWhenSetAndUrlSafe) {
  std::string failure;
  EXPECT_EQ(startToken("abc-DEF_0.9~", failure), "abc-DEF_0.9~");
  std::optional<std::string> made = startToken("", failure);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 43u);
  // A null value must not bring back the token made just before.
  EXPECT_NE(startToken(nullptr, failure), made);
  for (const char* bad : {"a b", "a;b", "a=b", "a&b", "a%20", "\xc3\xa9"}) {
    // Cleared each round, so that a message left by the previous bad value cannot satisfy the
    // check.
    failure.clear();
    EXPECT_FALSE(startToken(bad, failure)) << bad;
    EXPECT_EQ(failure, "KELVORA_TOKEN may hold only letters, digits and \"-_.~\"") << bad;
  }
}

// The unequal pairs differ in the last byte, the first byte or the length, so neither a matching
// prefix nor an empty string passes for the whole token.
TEST(AccessToken, TokensAreEqualOnlyWhenEveryByteIs) {
  EXPECT_TRUE(sameToken("abcdef", "abcdef"));
  EXPECT_FALSE(sameToken("abcdef", "abcdeF"));
  EXPECT_FALSE(sameToken("abcdef", "Xbcdef"));
  EXPECT_FALSE(sameToken("abcdef", "abcde"));
  EXPECT_FALSE(sameToken("abcdef", "abcdefg"));
  EXPECT_FALSE(sameToken("", "a"));
}

// The port is part of the cookie's name because browsers do not keep cookies apart by port:
// servers on 8080 and 8081 of one host would otherwise overwrite each other's.
TEST(AccessToken, OnlyThePortsCookieWithTheTokenCounts) {
  EXPECT_EQ(tokenCookieName(8080), "kelvora-8080");
  EXPECT_EQ(tokenCookie(8080, "T0k"), "kelvora-8080=T0k; HttpOnly; SameSite=Strict; Path=/");
  struct Case {
    std::vector<std::string_view> headers;
    bool carried;
  };
  // A match may sit in any header and at any position, and an older value under the same name does
  // not hide it. Name and value must both match in full.
  const Case cases[] = {
      {{"kelvora-8080=T0k"}, true},
      {{"a=1; kelvora-8080=T0k; b=2"}, true},
      {{"a=1;kelvora-8080=T0k"}, true},
      {{"a=1", "kelvora-8080=T0k"}, true},
      {{"kelvora-8080=old; kelvora-8080=T0k"}, true},
      {{}, false},
      {{""}, false},
      {{"kelvora-8081=T0k"}, false},
      {{"kelvora-808=T0k"}, false},
      {{"xkelvora-8080=T0k"}, false},
      {{"kelvora-8080=T0K"}, false},
      {{"kelvora-8080=T0k0"}, false},
      {{"kelvora-8080"}, false},
      {{"T0k"}, false},
      {{"a=kelvora-8080=T0k"}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view h : c.headers) shown += std::string(h) + " | ";
    EXPECT_EQ(cookiesCarryToken(c.headers, "kelvora-8080", "T0k"), c.carried) << shown;
  }
}

TEST(AccessToken, TheQuerysTokenParameterAndItsRedaction) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> token;
    std::string_view logged;
  };
  // With two token parameters the first is the one read, but both are masked. A bare "token" reads
  // as an empty value and is logged as "token=*". A fragment is not part of the value, and the
  // name counts only as a whole parameter after the "?".
  const Case cases[] = {
      {"/", std::nullopt, "/"},
      {"/?token=abc", "abc", "/?token=*"},
      {"/commit/x?a=1&token=abc&b=2", "abc", "/commit/x?a=1&token=*&b=2"},
      {"/?token=abc&token=def", "abc", "/?token=*&token=*"},
      {"/?token=", "", "/?token=*"},
      {"/?token", "", "/?token=*"},
      {"/?token=abc#frag", "abc", "/?token=*#frag"},
      {"/?tokens=abc", std::nullopt, "/?tokens=abc"},
      {"/?xtoken=abc", std::nullopt, "/?xtoken=abc"},
      {"/token=abc", std::nullopt, "/token=abc"},
      {"/?a=token=abc", std::nullopt, "/?a=token=abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queryToken(c.target), c.token) << c.target;
    EXPECT_EQ(withoutToken(c.target), c.logged) << c.target;
  }
}

}  // namespace
}  // namespace kelvora::web
