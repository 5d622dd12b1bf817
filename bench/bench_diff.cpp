// The plain line diff on two files, for comparison with
// `git diff --no-index --minimal`.
//   bench_diff --numstat OLD NEW   prints "<added>\t<deleted>" (git's first two numstat columns)
//   bench_diff OLD NEW [RUNS]      runs the diff RUNS times (default 20) and prints its fastest time
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "diff/line_diff.h"

namespace {

constexpr int kDefaultRuns = 20;

bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  out.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

void counts(const std::vector<kelvora::diff::DiffCommand>& commands, long& added, long& deleted) {
  added = deleted = 0;
  for (const auto& c : commands) (c.action == kelvora::diff::DiffAction::DiffAddition ? added : deleted) += c.size;
}

int usage() {
  std::fprintf(stderr, "usage: bench_diff --numstat OLD NEW | bench_diff OLD NEW [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool numstat = argc == 4 && std::string_view(argv[1]) == "--numstat";
  if (!numstat && argc != 3 && argc != 4) return usage();
  const char* oldPath = numstat ? argv[2] : argv[1];
  const char* newPath = numstat ? argv[3] : argv[2];
  std::string oldText, newText;
  if (!readFile(oldPath, oldText) || !readFile(newPath, newText)) {
    std::fprintf(stderr, "bench_diff: cannot read %s or %s\n", oldPath, newPath);
    return 1;
  }
  long added = 0, deleted = 0;
  if (numstat) {
    counts(kelvora::diff::diffTextLines(oldText, newText), added, deleted);
    std::printf("%ld\t%ld\n", added, deleted);
    return 0;
  }
  const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : kDefaultRuns;
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto commands = kelvora::diff::diffTextLines(oldText, newText);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    counts(commands, added, deleted);
  }
  std::printf("diffTextLines %s %s: %ld added, %ld deleted, best of %d runs %.3f ms\n", oldPath, newPath, added,
              deleted, runs, best);
  return 0;
}
