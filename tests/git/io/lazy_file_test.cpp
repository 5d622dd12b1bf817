// A file read a page at a time, once each: what a page held when first read
// is what every later reader sees, a file cut short reads zeros past the cut
// and says so, and threads racing for the same pages all see the file.
#include "git/io/lazy_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

using kelvora::testing::TempDir;

// Bytes that differ from page to page and within each.
std::string pattern(uint64_t size) {
  std::string out(size, '\0');
  for (uint64_t i = 0; i < size; ++i) out[i] = char((i * 7 + i / kLazyFilePage) & 0xff);
  return out;
}

TEST(LazyFile, PagesKeepWhatTheyFirstReadAndACutReadsShort) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "file";
  const std::string content = pattern(5 * kLazyFilePage + 100);
  { std::ofstream(path, std::ios::binary) << content; }
  LazyFile lazy(SharedFile::openIfExists(path.string()));
  ASSERT_EQ(lazy.size(), content.size());
  // Across the first page's end.
  EXPECT_EQ(lazy.view(kLazyFilePage - 10, 20), content.substr(kLazyFilePage - 10, 20));

  // Rewritten in place and cut short inside the third page.
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out << std::string(3 * kLazyFilePage, 'x');
  }
  std::filesystem::resize_file(path, 2 * kLazyFilePage + 50);
  EXPECT_TRUE(lazy.whole());
  EXPECT_EQ(lazy.view(0, 2 * kLazyFilePage), content.substr(0, 2 * kLazyFilePage));  // read before
  EXPECT_EQ(lazy.view(2 * kLazyFilePage, 60), std::string(50, 'x') + std::string(10, '\0'));
  EXPECT_FALSE(lazy.whole());
  EXPECT_EQ(lazy.view(4 * kLazyFilePage, kLazyFilePage + 100), std::string(kLazyFilePage + 100, '\0'));
}

TEST(LazyFile, ThreadsRacingForPagesAllSeeTheFile) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "file";
  const uint64_t pages = 300;
  const std::string content = pattern(pages * kLazyFilePage - 3);
  { std::ofstream(path, std::ios::binary) << content; }
  LazyFile lazy(SharedFile::openIfExists(path.string()));
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own order: some read single pages, some long spans.
      for (uint64_t k = 0; k < pages; ++k) {
        const uint64_t page = (k * (2 * t + 1) + t * 37) % pages;
        const uint64_t at = page * kLazyFilePage;
        const uint64_t n = std::min<uint64_t>(t % 2 == 0 ? 3 * kLazyFilePage : 8, content.size() - at);
        if (lazy.view(at, n) != std::string_view(content).substr(at, n)) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
  EXPECT_TRUE(lazy.whole());
}

TEST(LazyFile, AMissingFileOrAFolderOpensAsNone) {
  TempDir dir;
  EXPECT_EQ(SharedFile::openIfExists((dir.path() / "absent").string()), nullptr);
  EXPECT_EQ(SharedFile::openIfExists(dir.path().string()), nullptr);
}

}  // namespace
}  // namespace kelvora::git
