// The merge by name that both folder walks step through: names compared as
// unsigned bytes, a name before the longer names it starts, each entry
// taken once, equal names taken together.
#include "query/core/name_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::query {
namespace {

// The steps of a whole merge, one letter a step: "<" left only, ">" right
// only, "=" both, each followed by the name taken.
std::string mergeSteps(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  NameMerge merge;
  std::string steps;
  auto leftName = [&](size_t k) -> const std::string& { return left[k]; };
  auto rightName = [&](size_t k) -> const std::string& { return right[k]; };
  while (std::optional<NameMerge::Step> step = merge.next(left.size(), right.size(), leftName, rightName)) {
    if (!steps.empty()) steps += ' ';
    switch (step->side) {
      case NameMerge::Side::Left:
        steps += "<" + left[step->left];
        break;
      case NameMerge::Side::Right:
        steps += ">" + right[step->right];
        break;
      case NameMerge::Side::Both:
        EXPECT_EQ(left[step->left], right[step->right]);
        steps += "=" + left[step->left];
        break;
    }
  }
  return steps;
}

TEST(NameMerge, StepsThroughBothListsInNameOrder) {
  struct Case {
    std::vector<std::string> left, right;
    std::string steps;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"a", "b"}, {}, "<a <b"},
      {{}, {"a", "b"}, ">a >b"},
      {{"a", "c", "d"}, {"b", "c", "e"}, "<a >b =c <d >e"},
      // A name comes before every longer name it starts, whatever follows.
      {{"a", "a.txt"}, {"a-b", "ab"}, "<a >a-b <a.txt >ab"},
      // Bytes compare unsigned: a UTF-8 name sorts after every ASCII one.
      {{"z"}, {"\xc3\xa9t\xc3\xa9"}, "<z >\xc3\xa9t\xc3\xa9"},
      {{"same", "x"}, {"same"}, "=same <x"},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeSteps(c.left, c.right), c.steps);
}

}  // namespace
}  // namespace kelvora::query
