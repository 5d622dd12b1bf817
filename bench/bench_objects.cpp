// Reads every object of a repository through getObjectRaw, to time the
// object store against `git cat-file --batch-all-objects --batch` and to
// check it against git on any repository.
//
//   bench_objects [--threads N] REPO    one summary line: objects, bytes, seconds
//   bench_objects --list REPO           "<40 hex> <type> <size>" per object, as
//                                       git cat-file --batch-all-objects --batch-check
//   bench_objects --verify REPO         also hashes each object; the last line
//                                       counts the names that differ (0 expected)
//
// REPO is a working copy or a git directory. Objects are read in pack
// order (as `--unordered` does for git), loose ones after the packs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "git/io/big_endian.h"
#include "git/layout/discovery.h"
#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/store/loose.h"
#include "git/repository/object_store.h"
#include "git/store/pack_index.h"
#include "git/repository/repository.h"

namespace {

using namespace kelvora::git;

constexpr size_t kObjectsPerTask = 512;
constexpr std::string_view kUsage = "usage: bench_objects [--list | --verify] [--threads N] REPO\n";

struct Options {
  bool list = false;
  bool verify = false;
  unsigned threads = 1;
  std::string repo;
};

struct Named {
  uint64_t order;  // pack number and offset, so a pack is read front to back
  Ref ref;
};

std::string gitDirOf(const std::string& repo) {
  std::string dotGit = pathJoin(repo, ".git");
  if (isRepository(dotGit)) return dotGit;
  if (isRepository(repo)) return repo;
  if (auto found = findRepository(repo)) return found->gitDir;
  throw std::runtime_error("no git repository at " + repo);
}

// Every object named by a pack index or a loose folder, each once.
std::vector<Ref> allObjects(Git& git) {
  std::vector<Named> named;
  uint64_t packNumber = 0;
  for (const auto& pack : *git.packSet().refresh(git.repositoryPath())) {
    // Entries are read by position here only to order the reads, so that
    // enumerating costs no lookups.
    for (uint64_t k = 0; k < pack->index->objectCount(); ++k) {
      named.push_back({(packNumber << 40) | pack->index->entryAt(k).offset, pack->index->nameAt(k)});
    }
    ++packNumber;
  }
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.order < b.order; });
  std::vector<Ref> refs;
  refs.reserve(named.size());
  for (const Named& n : named) refs.push_back(n.ref);
  constexpr char kHex[] = "0123456789abcdef";
  for (int folder = 0; folder < 256; ++folder) {
    std::string two{kHex[folder >> 4], kHex[folder & 15]};
    for (const Ref& ref : looseEnumeratePrefix(git.repositoryPath(), two, [](const Ref&) { return true; })) {
      refs.push_back(ref);
    }
  }
  // Stored twice (loose and packed, or in two packs) is still one object.
  std::unordered_set<Ref> seen;
  seen.reserve(refs.size());
  std::vector<Ref> unique;
  unique.reserve(refs.size());
  for (const Ref& ref : refs) {
    if (seen.insert(ref).second) unique.push_back(ref);
  }
  return unique;
}

std::string header(const ObjectInfo& info) {
  return std::string(*objectTypeWord(info.oiHeader.type)) + " " + std::to_string(info.oiHeader.size);
}

int run(const Options& options) {
  Git git(gitDirOf(options.repo));
  auto started = std::chrono::steady_clock::now();
  std::vector<Ref> refs = allObjects(git);
  if (options.list) {
    std::string out;
    for (const Ref& ref : refs) {
      std::optional<ObjectInfo> info = getObjectRaw(git, ref);
      out += refToHexString(ref);
      out += info ? " " + header(*info) + "\n" : " missing\n";
      if (out.size() > (1u << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  std::atomic<size_t> nextTask{0};
  std::atomic<uint64_t> bytes{0}, missing{0}, differing{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto worker = [&] {
    try {
      uint64_t myBytes = 0;
      for (;;) {
        size_t begin = nextTask.fetch_add(kObjectsPerTask);
        if (begin >= refs.size()) break;
        size_t end = std::min(refs.size(), begin + kObjectsPerTask);
        for (size_t i = begin; i < end; ++i) {
          std::optional<ObjectInfo> info = getObjectRaw(git, refs[i]);
          if (!info) {
            ++missing;
            continue;
          }
          myBytes += info->oiData.size();
          if (options.verify) {
            Sha1 sha;
            std::string head = header(*info);
            sha.update(head);
            sha.update(std::string_view("\0", 1));
            sha.update(info->oiData);
            if (sha.finish() != refs[i]) ++differing;
          }
        }
      }
      bytes += myBytes;
    } catch (...) {
      std::lock_guard lock(failureMutex);
      failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < options.threads; ++t) threads.emplace_back(worker);
  worker();
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("objects %zu bytes %llu seconds %.3f threads %u missing %llu\n", refs.size(),
              static_cast<unsigned long long>(bytes.load()), seconds, options.threads,
              static_cast<unsigned long long>(missing.load()));
  if (options.verify) std::printf("differing %llu\n", static_cast<unsigned long long>(differing.load()));
  return missing.load() == 0 && differing.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--threads" && i + 1 < argc) {
      options.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (options.repo.empty() && !arg.starts_with("--")) {
      options.repo = arg;
    } else {
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
  }
  if (options.repo.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_objects: %s\n", e.what());
    return 1;
  }
}
