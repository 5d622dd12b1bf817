// The plain line diff on two files, for comparison with
// `git diff --no-index --minimal`.
//   bench_diff --numstat OLD NEW   prints "<added>\t<deleted>" (git's first two numstat columns)
//   bench_diff --minimal OLD NEW   prints the same counts of a shortest script, from the
//                                  longest-common-subsequence length (no diff run)
//   bench_diff OLD NEW [RUNS]      runs the diff RUNS times (default 20) and prints its fastest time
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diff/lcs_length.h"
#include "diff/line_diff.h"

namespace {

constexpr int kDefaultRuns = 20;

// The file's bytes, mapped rather than copied (git maps its inputs too).
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ok_ = st.st_size == 0 || data_ != nullptr;
    ::close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

void counts(const std::vector<kelvora::diff::DiffCommand>& commands, long& added, long& deleted) {
  added = deleted = 0;
  for (const auto& c : commands) (c.action == kelvora::diff::DiffAction::DiffAddition ? added : deleted) += c.size;
}

int usage() {
  std::fprintf(stderr, "usage: bench_diff --numstat|--minimal OLD NEW | bench_diff OLD NEW [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool numstat = argc == 4 && std::string_view(argv[1]) == "--numstat";
  const bool minimal = argc == 4 && std::string_view(argv[1]) == "--minimal";
  if (!numstat && !minimal && argc != 3 && argc != 4) return usage();
  const bool counted = numstat || minimal;
  const char* oldPath = counted ? argv[2] : argv[1];
  const char* newPath = counted ? argv[3] : argv[2];
  const MappedFile oldFile(oldPath), newFile(newPath);
  const std::string_view oldText = oldFile.bytes(), newText = newFile.bytes();
  if (!oldFile.ok() || !newFile.ok()) {
    std::fprintf(stderr, "bench_diff: cannot read %s or %s\n", oldPath, newPath);
    return 1;
  }
  long added = 0, deleted = 0;
  if (minimal) {
    const auto oldLines = kelvora::diff::splitLines(oldText), newLines = kelvora::diff::splitLines(newText);
    const std::int64_t common = kelvora::diff::lcsLength(oldLines, newLines);
    std::printf("%lld\t%lld\n", static_cast<long long>(newLines.size()) - static_cast<long long>(common),
                static_cast<long long>(oldLines.size()) - static_cast<long long>(common));
    return 0;
  }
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
