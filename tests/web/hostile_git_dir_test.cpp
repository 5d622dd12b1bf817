// Hostile repositories against the running program: files of the git
// directory that are FIFOs or devices, a history that comes back to a
// commit, a pack cut short while the server holds it open, an index whose
// offsets name the wrong entries. Each row's requests must be answered (an
// error reply is fine) before the client's receive timeout, and the process
// must live on and answer the next request, its peak resident size small.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "git/io/big_endian.h"
#include "git/pack_test_helpers.h"
#include "support/fixture_repo.h"
#include "support/forged_objects.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// The repository every row starts from: a packed history, then a loose
// commit, packed refs and a commit-graph, as a clone used for a while holds them.
struct Repository {
  Repository() {
    for (int i = 0; i < 8; ++i) {
      repo.write("f.txt", "line " + std::to_string(i) + "\n");
      repo.write("b" + std::to_string(i) + ".bin", git::packtest::noisyBytes(2000, static_cast<uint32_t>(i + 1)));
      packed = repo.commit("c" + std::to_string(i));
    }
    repo.git("gc -q");
    repo.git("commit-graph write --reachable");
    repo.write("f.txt", "loose\n");
    loose = repo.commit("loose");
  }
  fs::path gitDir() const { return repo.gitDir(); }
  fs::path objectFile(const std::string& hex) const { return gitDir() / "objects" / hex.substr(0, 2) / hex.substr(2); }
  fs::path packFile(const std::string& extension) const {
    for (const auto& entry : fs::directory_iterator(gitDir() / "objects" / "pack")) {
      if (entry.path().extension() == extension) return entry.path();
    }
    return {};
  }

  FixtureRepo repo;
  std::string packed, loose;
};

void fifoAt(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void devZeroAt(const fs::path& path) {
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
}

// No row needs more than a small repository's worth of memory; reading a
// device would take all there is.
constexpr long kPeakResidentBoundKiB = 256 * 1024;

struct Row {
  std::string name;
  std::function<void(Repository&)> before;  // before the program starts
  std::function<std::vector<std::string>(Repository&)> targets;
  std::function<void(Repository&)> between = {};  // after the first target, with the files open
};

std::string selfParent(Repository& r) {
  std::string tree = trimmed(r.repo.git("rev-parse HEAD^{tree}"));
  return writeLooseObjectAs(r.repo, forgedName('1'), "commit", commitBody(tree, forgedName('1'), "loop"));
}

// The offsets of the index of the pack, in a new order: each entry's offset
// names the next entry, and no lookup finds its own.
void rotateIndexOffsets(Repository& r) {
  fs::path path = r.packFile(".idx");
  std::string index = git::packtest::readFile(path);
  uint32_t count = git::readBigEndian32(std::string_view(index).substr(1028));
  size_t offsets = 1032 + 24 * size_t{count};
  std::string words = index.substr(offsets, 4 * size_t{count});
  index.replace(offsets, words.size(), words.substr(4) + words.substr(0, 4));
  git::packtest::writeFile(path, index);
}

const Row kRows[] = {
    {"packed-refs a FIFO", [](Repository& r) { fifoAt(r.gitDir() / "packed-refs"); },
     [](Repository&) { return std::vector<std::string>{"/branches_list", "/compare_branches/master/v1"}; }},
    {"packed-refs /dev/zero", [](Repository& r) { devZeroAt(r.gitDir() / "packed-refs"); },
     [](Repository&) { return std::vector<std::string>{"/branches_list", "/compare_branches/master/v1"}; }},
    {"HEAD a FIFO", [](Repository& r) { fifoAt(r.gitDir() / "HEAD"); },
     [](Repository&) { return std::vector<std::string>{"/initial_info.js", "/ask_parent/__WORKING_DIR__/f.txt"}; }},
    {"HEAD /dev/zero", [](Repository& r) { devZeroAt(r.gitDir() / "HEAD"); },
     [](Repository&) { return std::vector<std::string>{"/initial_info.js", "/ask_parent/__WORKING_DIR__/f.txt"}; }},
    {"a branch a FIFO", [](Repository& r) { fifoAt(r.gitDir() / "refs/heads/master"); },
     [](Repository&) { return std::vector<std::string>{"/branches_list", "/compare_branches/master/v1"}; }},
    {"a loose object a FIFO", [](Repository& r) { fifoAt(r.objectFile(r.loose)); },
     [](Repository& r) { return std::vector<std::string>{"/commit/" + r.loose}; }},
    {"a loose object /dev/zero", [](Repository& r) { devZeroAt(r.objectFile(r.loose)); },
     [](Repository& r) { return std::vector<std::string>{"/commit/" + r.loose}; }},
    {"shallow a FIFO", [](Repository& r) { fifoAt(r.gitDir() / "shallow"); },
     [](Repository& r) { return std::vector<std::string>{"/commit/" + r.packed, "/ask_parent/" + r.packed + "/f.txt"}; }},
    {"commit-graph /dev/zero", [](Repository& r) { devZeroAt(r.gitDir() / "objects/info/commit-graph"); },
     [](Repository& r) { return std::vector<std::string>{"/ask_parent/" + r.packed + "/f.txt"}; }},
    {"the pack index a FIFO", [](Repository& r) { fifoAt(r.packFile(".idx")); },
     [](Repository& r) { return std::vector<std::string>{"/commit/" + r.packed, "/commit_list/5/" + r.loose}; }},
    {"a commit its own parent", [](Repository& r) { selfParent(r); },
     [](Repository&) {
       std::string self = forgedName('1');
       return std::vector<std::string>{"/blame/" + self + "/f.txt", "/ask_parent/" + self + "/f.txt",
                                       "/commit_list/100000/" + self, "/compare_branches/master/" + self + "~100000"};
     }},
    {"index offsets naming other entries", rotateIndexOffsets,
     [](Repository& r) {
       return std::vector<std::string>{"/commit/" + r.packed, "/ask_parent/" + r.packed + "/b3.bin"};
     }},
    {"the pack cut short while open", [](Repository&) {},
     [](Repository& r) {
       return std::vector<std::string>{"/commit/" + r.loose, "/ask_parent/" + r.packed + "/b0.bin",
                                       "/commit_list/20/" + r.loose};
     },
     [](Repository& r) { fs::resize_file(r.packFile(".pack"), 100); }},
};

TEST(HostileGitDir, EveryRequestIsAnsweredAndTheProcessLivesOn) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Repository r;
    row.before(r);
    KelvoraProcess run(r.repo.dir(), {"-q"});
    std::optional<int> port = run.waitForPort();
    ASSERT_TRUE(port) << run.err();
    std::vector<std::string> targets = row.targets(r);
    for (size_t i = 0; i < targets.size(); ++i) {
      if (i == 1 && row.between) row.between(r);
      // A request that never ends fails here at the connection's receive timeout.
      HttpReply reply = RawConnection(*port).get(targets[i]);
      EXPECT_TRUE(reply.status == 200 || reply.status == 500) << targets[i] << ": " << reply.status;
    }
    EXPECT_EQ(run.exitStatus(std::chrono::milliseconds(0)), std::nullopt) << run.err();
    EXPECT_LT(run.peakResidentKiB().value_or(0), kPeakResidentBoundKiB);
    EXPECT_EQ(RawConnection(*port).get("/kelvora.extern.js").status, 200);
  }
}

TEST(HostileGitDir, AFifoAsDotGitEndsStartUpAsNoRepository) {
  FixtureRepo repo;
  fs::remove_all(repo.gitDir());
  fifoAt(repo.gitDir());
  KelvoraProcess run(repo.dir(), {});
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_EQ(run.out(), "Error : no git repository found\n");
}

}  // namespace
}  // namespace kelvora::testing
