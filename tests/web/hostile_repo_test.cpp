// Repositories and working copies made the way an attacker would make them,
// served by the program as the user runs it. Each row: the request is
// answered (an error will do) before the connection's timeout, the server
// lives on, and its peak resident size stays within the row's allowance
// over a server that answered a constant reply. Sizes are small stand-ins
// (a 64 MiB bomb for a gigabyte one, thousands of folders for millions), so
// the rows also run under the sanitizers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "diff/line_cut.h"
#include "git/object/ref.h"
#include "git/repository/read_object.h"
#include "query/trees/open_folders.h"
#include "query/core/shown_size.h"
#include "support/fixture_repo.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Above the largest object a view holds, so that no correct request inflates it.
constexpr std::uint64_t kOverLimit = query::kMaxShownSize + kMiB;

// The loose object of `type` whose content is `unit` repeated `times`,
// compressed as it is made (a bomb never exists whole); its hex name.
std::string writeLoose(const fs::path& gitDir, std::string_view type, std::string_view unit, std::uint64_t times,
                       std::string_view prefix = {}) {
  const std::uint64_t size = prefix.size() + unit.size() * times;
  std::string header = std::string(type) + " " + std::to_string(size);
  header.push_back('\0');
  git::Sha1 sha;
  sha.update(header);
  z_stream zs{};
  deflateInit(&zs, 1);
  std::string out;
  auto feed = [&](std::string_view bytes, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    do {
      char chunk[65536];
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof chunk;
      deflate(&zs, flush);
      out.append(chunk, sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(header, Z_NO_FLUSH);
  sha.update(prefix);
  feed(prefix, Z_NO_FLUSH);
  for (std::uint64_t i = 0; i < times; ++i) {
    sha.update(unit);
    feed(unit, Z_NO_FLUSH);
  }
  feed({}, Z_FINISH);
  deflateEnd(&zs);
  const std::string name = git::refToHexString(sha.finish());
  fs::create_directories(gitDir / "objects" / name.substr(0, 2));
  std::ofstream(gitDir / "objects" / name.substr(0, 2) / name.substr(2), std::ios::binary) << out;
  return name;
}

std::string varint(std::uint64_t n) {
  std::string out;
  do {
    char byte = static_cast<char>(n & 0x7f);
    n >>= 7;
    out.push_back(static_cast<char>(byte | (n ? 0x80 : 0)));
  } while (n);
  return out;
}

// The back distance of an offset delta, as the pack format writes it.
std::string ofsDistance(std::uint64_t distance) {
  std::string out(1, static_cast<char>(distance & 0x7f));
  while (distance >>= 7) {
    --distance;
    out.insert(out.begin(), static_cast<char>(0x80 | (distance & 0x7f)));
  }
  return out;
}

std::string packEntry(int code, std::string_view body, std::string_view extra = {}) {
  std::uint64_t size = body.size();
  std::string out(1, static_cast<char>((code << 4) | (size & 0x0f) | (size >> 4 ? 0x80 : 0)));
  for (size >>= 4; size; size >>= 7) out.push_back(static_cast<char>((size & 0x7f) | (size >> 7 ? 0x80 : 0)));
  uLongf length = compressBound(body.size());
  std::string deflated(length, '\0');
  compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(body.data()),
           body.size());
  deflated.resize(length);
  return out + std::string(extra) + deflated;
}

// A pack of a text blob and an offset delta that copies it `times` over,
// indexed by git (which checks it); the delta's hex name.
std::string writeDeltaBomb(FixtureRepo& repo, std::string_view base, std::uint64_t times) {
  std::string copy = {'\xf0', static_cast<char>(base.size() & 0xff), static_cast<char>((base.size() >> 8) & 0xff),
                      static_cast<char>(base.size() >> 16)};
  std::string delta = varint(base.size()) + varint(base.size() * times);
  for (std::uint64_t i = 0; i < times; ++i) delta += copy;
  std::string first = packEntry(3, base);
  std::string pack = std::string("PACK\0\0\0\2\0\0\0\2", 12) + first + packEntry(6, delta, ofsDistance(first.size()));
  git::Sha1 trailer;
  trailer.update(pack);
  pack += git::refToBinary(trailer.finish());
  fs::path file = repo.gitDir() / "bomb.pack";
  std::ofstream(file, std::ios::binary) << pack;
  repo.git("index-pack --stdin < " + shellQuote(file.string()) + " >/dev/null");
  fs::remove(file);
  // The delta's name is the hash of what it makes.
  git::Sha1 sha;
  std::string header = "blob " + std::to_string(base.size() * times);
  header.push_back('\0');
  sha.update(header);
  for (std::uint64_t i = 0; i < times; ++i) sha.update(base);
  return git::refToHexString(sha.finish());
}

// The commits text -> `blob` -> text at f.txt, branches "text" and "bomb"
// at the first two; the three hex names.
std::vector<std::string> aroundBlob(FixtureRepo& repo, const std::string& blob) {
  std::string text = trimmed(repo.git("hash-object -w --stdin <<'EOF'\none\ntwo\nEOF"));
  std::vector<std::string> commits;
  for (const std::string& content : {text, blob, text}) {
    repo.git("update-index --add --cacheinfo 100644," + content + ",f.txt");
    repo.git("commit -q -m c");
    commits.push_back(trimmed(repo.git("rev-parse HEAD")));
  }
  repo.git("update-ref refs/heads/text " + commits[0]);
  repo.git("update-ref refs/heads/bomb " + commits[1]);
  return commits;
}

// A chain of `depth` folders "d" with the file "f" at the bottom, and a
// commit of it; the commit's hex name.
std::string deepCommit(FixtureRepo& repo, size_t depth) {
  std::string blob = trimmed(repo.git("hash-object -w --stdin <<'EOF'\nbottom\nEOF"));
  std::string tree = writeLoose(repo.gitDir(), "tree",
                                std::string("100644 f\0", 9) + git::refToBinary(git::refFromHexString(blob)), 1);
  for (size_t level = 0; level < depth; ++level) {
    tree = writeLoose(repo.gitDir(), "tree",
                      std::string("40000 d\0", 8) + git::refToBinary(git::refFromHexString(tree)), 1);
  }
  return trimmed(repo.git("commit-tree " + tree + " -m deep"));
}

// `size` bytes of letters drawn from `seed`, no line feed among them.
std::string drawnLine(unsigned seed, std::uint64_t size) {
  std::string line(size, ' ');
  for (char& c : line) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>('a' + (seed >> 16) % 26);
  }
  return line;
}

// f.txt: a one-line file, then `second`; the working copy holds the first
// again. The two commits' hex names.
std::vector<std::string> longLineCommits(FixtureRepo& repo, const std::string& first, const std::string& second) {
  std::vector<std::string> commits;
  for (const std::string* line : {&first, &second}) {
    repo.write("f.txt", *line);
    commits.push_back(repo.commit("c"));
  }
  repo.write("f.txt", first);
  return commits;
}

struct Row {
  std::string name;
  const FixtureRepo* repo;
  std::string target;
  std::vector<std::string> answer;  // pieces of the reply's body
  std::uint64_t allowanceMiB;
  int status = 0;                        // the status asked for; 0: 200
  rlim_t openFiles = 0;                  // the descriptor limit the server runs under; 0: as it is
  std::vector<std::string> absent = {};  // pieces the body must not hold
  std::size_t maxBodyBytes = 0;          // 0: any size
};

struct Outcome {
  int status = 0;
  std::string body;
  bool alive = false;
  long peakKiB = 0;
};

Outcome serve(const Row& row) {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  if (row.openFiles) {
    rlimit low = saved;
    low.rlim_cur = row.openFiles;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  KelvoraProcess run(row.repo->dir(), {"-q"});
  if (row.openFiles) ::setrlimit(RLIMIT_NOFILE, &saved);
  Outcome out;
  std::optional<int> port = run.waitForPort();
  if (!port) return out;
  try {
    RawConnection connection(*port);
    HttpReply reply = connection.get(row.target);
    out.status = reply.status;
    out.body = reply.body;
  } catch (const std::exception&) {
    // No answer within the connection's timeout, or a closed connection.
  }
  out.alive = !run.exitStatus(std::chrono::milliseconds(0));
  out.peakKiB = run.peakResidentKiB().value_or(0);
  return out;
}

class HostileRepos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new Fixtures();
    Fixtures& f = *fixtures_;
    f.zero = aroundBlob(f.zeroRepo, writeLoose(f.zeroRepo.gitDir(), "blob", std::string(kMiB, '\0'), 64));
    f.huge =
        aroundBlob(f.hugeRepo, writeLoose(f.hugeRepo.gitDir(), "blob", std::string(kMiB, '\0'), kOverLimit / kMiB));
    std::string line = "a line of text that repeats\n", base;
    while (base.size() + line.size() <= 64 * 1024) base += line;
    f.delta = aroundBlob(f.deltaRepo, writeDeltaBomb(f.deltaRepo, base, kOverLimit / base.size() + 1));
    f.lines = aroundBlob(f.linesRepo, writeLoose(f.linesRepo.gitDir(), "blob", "a\n", query::kMaxShownLines + 1));
    f.deepOk = deepCommit(f.deepRepo, 3000);
    {
      std::string root = trimmed(f.messageRepo.git("hash-object -w --stdin <<'EOF'\none\nEOF"));
      std::string tree = trimmed(f.messageRepo.git("mktree <<'EOF'\n100644 blob " + root + "\tf.txt\nEOF"));
      std::string head = "tree " + tree + "\nauthor A <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n\n";
      f.longMessage = writeLoose(f.messageRepo.gitDir(), "commit", std::string(79, 'm') + "\n", 64 * kMiB / 80, head);
      f.messageChild = trimmed(f.messageRepo.git("commit-tree " + tree + " -p " + f.longMessage + " -m child"));
    }
    {
      std::string blob = trimmed(f.wideRepo.git("hash-object -w --stdin <<'EOF'\nsame\nEOF"));
      const std::string entry = std::string("100644 f\0", 9) + git::refToBinary(git::refFromHexString(blob));
      f.wideTree = writeLoose(f.wideRepo.gitDir(), "tree", entry, git::kMaxTreeSize / entry.size() + 1);
      f.wide = trimmed(f.wideRepo.git("commit-tree " + f.wideTree + " -m wide"));
    }
    f.deepTooDeep = deepCommit(f.deepRepo, query::kMaxFolderDepth + 100);

    FixtureRepo& wc = f.workingCopy;
    std::string deep;
    for (int level = 0; level < 1000; ++level) deep += "d/";
    wc.write("sparse.bin", "small\n");
    wc.write("fifo", "f\n");
    wc.write("socket", "s\n");
    wc.write(deep + "bottom.txt", "bottom\n");
    wc.commit("base");
    fs::resize_file(wc.dir() / "sparse.bin", kOverLimit * 4);
    wc.remove("fifo");
    ::mkfifo((wc.dir() / "fifo").c_str(), 0600);
    wc.remove("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (wc.dir() / "socket").string();
    if (socketPath.size() < sizeof address.sun_path) {
      std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::close(fd);
    }
    wc.write(deep + "bottom.txt", "changed at the bottom\n");
    // Two tracked files as large as their blob, one unchanged, one with its last byte changed.
    std::string huge = writeLoose(wc.gitDir(), "blob", std::string(kMiB, '\0'), kOverLimit / kMiB);
    for (std::string name : {"same.bin", "edited.bin"}) {
      wc.git("update-index --add --cacheinfo 100644," + huge + "," + name);
      std::ofstream(wc.dir() / name, std::ios::binary);
      fs::resize_file(wc.dir() / name, kOverLimit);
    }
    wc.git("commit -q -m huge");
    // An ignore file of a quarter million rules, committed.
    FixtureRepo& ir = f.ignoreRepo;
    std::string rules;
    for (int i = 0; i < 250000; ++i) rules += "pattern-" + std::to_string(i) + ".tmp\n";
    ir.write(".gitignore", rules);
    ir.write("kept.txt", "kept\n");
    ir.commit("ignore");
    ir.write("pattern-7.tmp", "ignored\n");
    ir.write("new.txt", "shown\n");
    // One-line files of 8 MiB: replaced by an unrelated line, and edited in a thousand places.
    const std::string original = drawnLine(1, 8 * kMiB);
    f.unrelated = longLineCommits(f.unrelatedRepo, original, drawnLine(2, 8 * kMiB));
    std::string edited = original;
    for (std::uint64_t k = 1; k <= 1000; ++k) edited[k * (edited.size() / 1001)] = '#';
    f.scattered = longLineCommits(f.scatteredRepo, original, edited);
    std::fstream(wc.dir() / "edited.bin", std::ios::in | std::ios::out | std::ios::binary).seekp(kOverLimit - 1) << 'x';
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  struct Fixtures {
    FixtureRepo zeroRepo, hugeRepo, deltaRepo, linesRepo, deepRepo, wideRepo, messageRepo, workingCopy, ignoreRepo;
    FixtureRepo unrelatedRepo, scatteredRepo;
    std::vector<std::string> zero, huge, delta, lines, unrelated, scattered;
    std::string deepOk, deepTooDeep, wide, wideTree, longMessage, messageChild;
  };
  static Fixtures* fixtures_;
};
HostileRepos::Fixtures* HostileRepos::fixtures_ = nullptr;

TEST_F(HostileRepos, EachRequestAnswersAndTheServerStaysWithinItsMemory) {
  const Fixtures& f = *fixtures_;
  const std::string tooLarge = "File (/f.txt) is too large to show (";
  const std::string binary = "\"binary\":true";
  const std::string noLines = "\"binary\":false,\"children\":[],\"diff\":[]";
  // Listed without lines, with the size of the side too large to show.
  auto tooLargeOf = [&](std::uint64_t size) { return noLines + ",\"too_large\":" + std::to_string(size) + "}"; };
  struct Bomb {
    std::string kind;
    const FixtureRepo& repo;
    const std::vector<std::string>& commits;  // text, bomb, text
    std::uint64_t allowanceMiB;
    std::string change, comparison, parent, blame;  // the answers
  };
  const std::vector<Bomb> bombs = {
      {"64 MiB of zeros", f.zeroRepo, f.zero, 128, binary, "Binary files /f.txt and /f.txt differ", binary,
       "Can't perform blame on a binary file"},
      {"zeros above the limit", f.hugeRepo, f.huge, 32, tooLargeOf(kOverLimit / kMiB * kMiB), tooLarge, tooLarge,
       tooLarge},
      {"a delta copying its base", f.deltaRepo, f.delta, 32, noLines, tooLarge, tooLarge, tooLarge},
      {"lines above the limit", f.linesRepo, f.lines, 64, tooLargeOf(2 * (query::kMaxShownLines + 1)), tooLarge,
       tooLarge, tooLarge},
  };
  std::vector<Row> rows;
  for (const Bomb& bomb : bombs) {
    const std::string& a = bomb.commits[0];
    const std::string& b = bomb.commits[1];
    const std::string& c = bomb.commits[2];
    const FixtureRepo* repo = &bomb.repo;
    rows.push_back({bomb.kind + ": commit bringing it", repo, "/commit/" + b, {bomb.change}, bomb.allowanceMiB});
    rows.push_back({bomb.kind + ": commit replacing it", repo, "/commit/" + c, {bomb.change}, bomb.allowanceMiB});
    rows.push_back(
        {bomb.kind + ": branches, either way", repo, "/compare_branches/bomb/text", {bomb.change}, bomb.allowanceMiB});
    rows.push_back({bomb.kind + ": branches, the other way",
                    repo,
                    "/compare_branches/text/bomb",
                    {bomb.change},
                    bomb.allowanceMiB});
    rows.push_back({bomb.kind + ": files compared",
                    repo,
                    "/compare_files/" + a + "/f.txt/" + b + "/f.txt",
                    {bomb.comparison},
                    bomb.allowanceMiB});
    rows.push_back(
        {bomb.kind + ": parent file", repo, "/ask_parent/" + b + "/f.txt", {bomb.parent}, bomb.allowanceMiB});
    rows.push_back({bomb.kind + ": blame", repo, "/blame/" + b + "/f.txt", {bomb.blame}, bomb.allowanceMiB});
  }
  std::string deepPath;
  for (int level = 0; level < 3000; ++level) deepPath += "/d";
  deepPath += "/f";
  rows.push_back({"3000 folders deep: change list", &f.deepRepo, "/ask_commit/" + f.deepOk, {deepPath}, 64});
  rows.push_back({"3000 folders deep: commit", &f.deepRepo, "/commit/" + f.deepOk, {deepPath}, 64});
  rows.push_back(
      {"3000 folders deep: whole tree", &f.deepRepo, "/ask_commit_tree/" + f.deepOk, {"\"name\":\"f\""}, 64});
  for (std::string route : {"/ask_commit/", "/commit/", "/ask_commit_tree/"}) {
    rows.push_back({"too deep: " + route, &f.deepRepo, route + f.deepTooDeep, {}, 64, 500});
  }
  for (std::string route : {"/ask_commit/", "/commit/", "/ask_commit_tree/"}) {
    rows.push_back({"a tree over the size limit: " + route,
                    &f.wideRepo,
                    route + f.wide,
                    {"{\"error\":\"tree " + f.wideTree + " is too large to show ("},
                    64});
  }
  const std::string cut = "[... cut: the commit holds ";
  rows.push_back({"a 64 MiB message: commit", &f.messageRepo, "/commit/" + f.longMessage, {cut}, 32});
  rows.push_back({"a 64 MiB message: list", &f.messageRepo, "/commit_list/10/" + f.messageChild, {cut, "child"}, 32});
  rows.push_back({"a 64 MiB message: child", &f.messageRepo, "/commit/" + f.messageChild, {cut}, 32});
  rows.push_back({"working copy: sparse file, FIFO, socket, 1000 folders deep under 512 descriptors",
                  &f.workingCopy,
                  "/initial_info.js",
                  {"\"name\":\"/sparse.bin\"", "\"name\":\"/fifo\"", "\"name\":\"/socket\"", "/d/d/bottom.txt",
                   "\"name\":\"/edited.bin\"", tooLargeOf(kOverLimit * 4), tooLargeOf(kOverLimit)},
                  64,
                  0,
                  512,
                  {"same.bin"}});

  rows.push_back({"an ignore file of 250000 rules", &f.ignoreRepo, "/initial_info.js", {"\"name\":\"/new.txt\""},
                  96, 0, 0, {"pattern-7.tmp"}});

  // The two lines, each shown cut with its whole length named, and no
  // character marks: a pair this long is past the refinement's bounds. The
  // reply holds the two cut lines and little else.
  const std::string lineCut = "\"cut\":[{\"line\":0,\"bytes\":" + std::to_string(8 * kMiB) + "}]";
  for (const auto& [kind, repo, commits] : {std::tuple{"an 8 MiB line replaced", &f.unrelatedRepo, &f.unrelated},
                                            std::tuple{"an 8 MiB line edited", &f.scatteredRepo, &f.scattered}}) {
    for (std::string target : {"/commit/" + (*commits)[1], std::string("/compare_branches/master/__WORKING_DIR__")}) {
      rows.push_back({std::string(kind) + ": " + target, repo, target,
                      {"\"way\":\"-\"", "\"way\":\"+\"", lineCut}, 96, 0, 0, {"\"sub\":[["},
                      2 * diff::kShownLineBytes + 4096});
    }
  }

#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory back for a while (a quarantine of 256
  // MiB); the peaks are to measure what the server holds.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string quarantine =
      std::string(options ? options : "") + (options && *options ? ":" : "") + "quarantine_size_mb=4";
  ::setenv("ASAN_OPTIONS", quarantine.c_str(), 1);
#endif
  Outcome constant = serve(Row{"constant", &f.zeroRepo, "/kelvora.extern.js", {}, 0});
  ASSERT_EQ(constant.status, 200);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome out = serve(row);
    if (row.status) {
      EXPECT_EQ(out.status, row.status);
    } else {
      EXPECT_EQ(out.status, 200) << out.body.substr(0, 300);
    }
    for (const std::string& piece : row.answer) {
      EXPECT_NE(out.body.find(piece), std::string::npos) << piece << " in " << out.body.substr(0, 300);
    }
    for (const std::string& piece : row.absent) EXPECT_EQ(out.body.find(piece), std::string::npos) << piece;
    if (row.maxBodyBytes) {
      EXPECT_LE(out.body.size(), row.maxBodyBytes);
    }
    EXPECT_TRUE(out.alive);
    EXPECT_LE(out.peakKiB, constant.peakKiB + static_cast<long>(row.allowanceMiB * 1024))
        << "peak " << out.peakKiB / 1024 << " MiB against " << constant.peakKiB / 1024 << " MiB";
  }
}

}  // namespace
}  // namespace kelvora::testing
