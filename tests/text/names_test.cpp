// The one name rule: stored bytes to shown text, request text back to the bytes to try.
#include "text/names.h"

#include <gtest/gtest.h>

namespace kelvora::text {
namespace {

TEST(Names, ValidUtf8ShowsAsWrittenAnyOtherNameOneCharacterPerByte) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"\xC5\xA1.txt", "\xC5\xA1.txt"},   // š.txt stays š.txt
      {"\xC3\xA9", "\xC3\xA9"},           // é stays é
      {"caf\xE9", "caf\xC3\xA9"},         // Latin-1 é shows as é
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameText(c.stored), c.shown) << c.stored;
}

TEST(Names, ARequestComponentTriesItsUtf8BytesThenOneBytePerCharacter) {
  struct Case {
    std::string text;
    std::vector<std::string> tried;
  } cases[] = {
      {"a.txt", {"a.txt"}},
      {"\xC5\xA1.txt", {"\xC5\xA1.txt"}},            // š is above U+00FF: no second try
      {"caf\xC3\xA9", {"caf\xC3\xA9", "caf\xE9"}},   // é: UTF-8, then Latin-1
      {"\xC3\xBF\xC2\x80", {"\xC3\xBF\xC2\x80", "\xFF\x80"}},
  };
  for (const Case& c : cases) EXPECT_EQ(nameCandidates(c.text), c.tried) << c.text;
  // Every name shown leads back to its bytes.
  for (std::string stored : {"caf\xE9", "\xC5\xA1", "\xFF\x80", "plain"}) {
    std::vector<std::string> tried = nameCandidates(nameText(stored));
    EXPECT_NE(std::find(tried.begin(), tried.end(), stored), tried.end()) << stored;
  }
}

}  // namespace
}  // namespace kelvora::text
