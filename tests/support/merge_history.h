// The small history with one merge that the revision and commit tests share:
// master: a - b - m (merge of b and side) - c ; side: a - s.
#pragma once

#include <string>

#include "support/fixture_repo.h"

namespace kelvora::testing {

struct MergeHistory {
  FixtureRepo repo;
  std::string a, b, s, m, c;
  // `bMessage` is b's commit message, so that a test can give it a body.
  explicit MergeHistory(const std::string& bMessage = "b") {
    repo.write("f", "a\n");
    a = repo.commit("a");
    repo.git("checkout -q -b side");
    repo.write("g", "s\n");
    s = repo.commit("s");
    repo.git("checkout -q master");
    repo.write("f", "b\n");
    b = repo.commit(bMessage);
    repo.git("merge -q --no-ff -m m side");
    m = trimmed(repo.git("rev-parse HEAD"));
    repo.write("f", "c\n");
    c = repo.commit("c");
  }
};

}  // namespace kelvora::testing
