// Damaged bytes fed to every reader of untrusted input: real objects and
// files made by git, mutated with fixed seeds. Each call must either give
// its answer or throw FatalError; any other exception, a crash, a sanitizer
// report or a runaway allocation is a fault in the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <map>
#include <new>
#include <random>
#include <sstream>

#include "git/object/commit_body.h"
#include "git/store/delta_model.h"
#include "git/store/loose.h"
#include "git/repository/object_store.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_index.h"
#include "git/refs/packed_refs.h"
#include "git/object/person.h"
#include "git/object/tag_body.h"
#include "git/object/tree_body.h"
#include "git/pack_test_helpers.h"
#include "support/fixture_repo.h"
#include "support/git_objects.h"

// No reader may ask for more than this at once, whatever a damaged header
// claims; above it the allocation fails as std::bad_alloc, which the checks
// below count as a fault.
namespace {
constexpr size_t kAllocationCap = size_t{1} << 30;
}

// The replaced delete pairs with the malloc in the replaced new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (size > kAllocationCap) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::GitObject;
using kelvora::testing::gitAllObjects;
using packtest::entryHeader;
using packtest::readFile;
using packtest::writeFile;
using packtest::zlibStream;

// One mutation of `bytes`, chosen and shaped by `rng`.
std::string mutate(std::string bytes, std::mt19937& rng) {
  auto below = [&](size_t n) { return n == 0 ? size_t{0} : size_t{rng()} % n; };
  auto randomBytes = [&](size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
  };
  switch (rng() % 8) {
    case 0:  // a few bit flips
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n && !bytes.empty(); ++i)
        bytes[below(bytes.size())] ^= static_cast<char>(1u << (rng() % 8));
      break;
    case 1:  // cut short
      bytes.resize(below(bytes.size()));
      break;
    case 2:  // bytes inserted
      bytes.insert(below(bytes.size() + 1), randomBytes(1 + below(16)));
      break;
    case 3: {  // bytes deleted
      size_t at = below(bytes.size());
      bytes.erase(at, 1 + below(16));
      break;
    }
    case 4: {  // a run overwritten with random bytes
      size_t at = below(bytes.size());
      std::string noise = randomBytes(1 + below(32));
      bytes.replace(at, std::min(noise.size(), bytes.size() - at), noise);
      break;
    }
    case 5: {  // the first digit run made huge
      size_t at = bytes.find_first_of("0123456789", below(bytes.size()));
      if (at == std::string::npos) at = bytes.find_first_of("0123456789");
      if (at != std::string::npos) bytes.insert(at, "99999999999999999999");
      break;
    }
    case 6: {  // a byte set to 0xff (huge varints and sizes) or to a line feed
      if (!bytes.empty()) bytes[below(bytes.size())] = (rng() % 2) ? '\xff' : '\n';
      break;
    }
    default:  // nothing but noise
      bytes = randomBytes(below(64));
      break;
  }
  return bytes;
}

// Runs `call` and notes under `label` any outcome other than a result or a FatalError.
class Outcomes {
 public:
  template <typename Call>
  void check(const std::string& label, Call&& call) {
    try {
      call();
    } catch (const FatalError&) {
    } catch (const std::bad_alloc&) {
      note(label, "std::bad_alloc");
    } catch (const std::exception& error) {
      note(label, std::string("std::exception: ") + error.what());
    } catch (...) {
      note(label, "unknown exception");
    }
  }
  std::string report() const {
    std::ostringstream out;
    for (size_t i = 0; i < faults_.size() && i < 20; ++i) out << faults_[i] << "\n";
    if (faults_.size() > 20) out << "... " << faults_.size() << " faults in all\n";
    return out.str();
  }
  bool clean() const { return faults_.empty(); }

 private:
  void note(const std::string& label, const std::string& what) { faults_.push_back(label + ": " + what); }
  std::vector<std::string> faults_;
};

// Escaped bytes of an input, to name it in a fault report.
std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 96)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return bytes.size() > 96 ? out + "..." : out;
}

// A small history made by git: a file edited several times (so the pack has
// delta chains), a second file in a folder, a tag and a branch. The loose
// files are kept before `git gc` packs everything.
struct HostileFixture {
  FixtureRepo repo;
  std::map<std::string, std::string> looseFiles;  // whole compressed file by hex name
  std::map<std::string, GitObject> objects;
  std::string packedRefs;
  fs::path packPath, indexPath;

  HostileFixture() {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of the edited file\n";
    for (int edit = 0; edit < 6; ++edit) {
      text.insert(text.size() / 2, "edit " + std::to_string(edit) + "\n");
      repo.write("edited.txt", text);
      repo.write("dir/other.txt", "other " + std::to_string(edit % 2) + "\n");
      repo.commit("edit " + std::to_string(edit));
    }
    repo.git("tag -a v1 -m 'the tag message'");
    repo.git("branch side HEAD~2");
    fs::path git = repo.gitDir();
    for (auto& folder : fs::directory_iterator(git / "objects")) {
      std::string two = folder.path().filename().string();
      if (two.size() != 2) continue;
      for (auto& file : fs::directory_iterator(folder.path()))
        looseFiles[two + file.path().filename().string()] = readFile(file.path());
    }
    repo.git("gc -q");
    repo.git("repack -adf -q --depth=10");
    objects = gitAllObjects(git);
    packedRefs = readFile(git / "packed-refs");
    for (auto& file : fs::directory_iterator(git / "objects" / "pack")) {
      if (file.path().extension() == ".pack") packPath = file.path();
      if (file.path().extension() == ".idx") indexPath = file.path();
    }
  }
};

HostileFixture& fixture() {
  static HostileFixture made;
  return made;
}

TEST(HostileInput, BodyParsersOnlyAnswerOrThrowFatalError) {
  HostileFixture& f = fixture();
  Outcomes outcomes;
  std::mt19937 rng(1);
  std::vector<std::pair<std::string, std::string>> bodies;  // kind, body
  for (auto& [name, object] : f.objects) bodies.emplace_back(object.type, object.bytes);
  bodies.emplace_back("packed-refs", f.packedRefs);
  ASSERT_GT(bodies.size(), 20u);
  for (int round = 0; round < 300; ++round) {
    for (auto& [kind, body] : bodies) {
      std::string input = mutate(body, rng);
      std::string label = kind + " \"" + shown(input) + "\"";
      if (kind == "commit") {
        outcomes.check(label, [&] { commitParser(input); });
        size_t author = input.find("author ");
        if (author != std::string::npos) {
          outcomes.check("person " + label, [&] {
            ParseCursor cursor(std::string_view(input).substr(author + 7));
            personParser(cursor);
          });
        }
      } else if (kind == "tree") {
        outcomes.check(label, [&] { treeParser(input); });
      } else if (kind == "tag") {
        outcomes.check(label, [&] { tagParser(input); });
      } else if (kind == "packed-refs") {
        outcomes.check(label, [&] { packedRefsParser(input); });
      }
    }
  }
  EXPECT_TRUE(outcomes.clean()) << outcomes.report();
}

TEST(HostileInput, LooseReaderOnlyAnswersOrThrowsFatalError) {
  HostileFixture& f = fixture();
  ASSERT_GT(f.looseFiles.size(), 20u);
  Outcomes outcomes;
  kelvora::testing::TempDir gitDir;
  Git git(gitDir.path().string());
  // The file readers, which stop inflating after the header, and the repository layer.
  auto checkAsFile = [&](const std::string& label, const std::string& name, const std::string& bytes) {
    writeFile(gitDir.path() / "objects" / name.substr(0, 2) / name.substr(2), bytes);
    Ref ref = refFromHexString(name);
    outcomes.check(label + " header", [&] { looseHeaderFromFile(gitDir.path().string(), ref); });
    outcomes.check(label + " repository", [&] { getObjectRaw(git, ref); });
  };
  std::mt19937 rng(2);
  for (int round = 0; round < 40; ++round) {
    for (auto& [name, file] : f.looseFiles) {
      std::string compressed = mutate(file, rng);
      std::string label = "loose file " + name + " \"" + shown(compressed) + "\"";
      outcomes.check(label, [&] { looseRead(compressed); });
      outcomes.check(label + " object", [&] { looseObjectFromCompressed(compressed); });
      checkAsFile(label, name, compressed);
      // Damage under the compression reaches the header and body grammars.
      auto [header, content] = looseRead(file);
      const GitObject& object = f.objects.at(name);
      std::string plain = mutate(object.type + " " + std::to_string(content.size()) + '\0' + content, rng);
      std::string recompressed = zlibStream(plain);
      label = "loose content " + name + " \"" + shown(plain) + "\"";
      outcomes.check(label, [&] {
        looseRead(recompressed);
        looseObjectFromCompressed(recompressed);
      });
      checkAsFile(label, name, recompressed);
    }
  }
  EXPECT_TRUE(outcomes.clean()) << outcomes.report();
}

// The hex name of each pack entry by offset, from git's own listing.
std::map<uint64_t, std::string> packListing(HostileFixture& f) {
  std::map<uint64_t, std::string> nameAt;
  std::istringstream listing(kelvora::testing::runCommand("git verify-pack -v " +
                                                          kelvora::testing::shellQuote(f.indexPath.string()))
                                 .out);
  for (std::string line; std::getline(listing, line);) {
    std::istringstream fields(line);
    std::string name, type;
    uint64_t size, packed, offset;
    if (fields >> name >> type >> size >> packed >> offset && name.size() == 40) nameAt[offset] = name;
  }
  return nameAt;
}

// The delta bodies of the pack with the bytes of their bases.
std::vector<std::pair<std::string, std::string>> packDeltas(HostileFixture& f) {
  std::map<uint64_t, std::string> nameAt = packListing(f);
  std::string packHex = f.packPath.stem().string().substr(5);
  std::vector<std::pair<std::string, std::string>> deltas;  // body, base bytes
  packForEachEntry(f.repo.gitDir().string(), refFromHexString(packHex),
                   static_cast<int64_t>(f.objects.size()),
                   [&](const PackedObjectInfo& info, const std::string& body) {
                     if (!info.poiExtra) return;
                     std::string base;
                     if (auto* ofs = std::get_if<PtrOfs>(&*info.poiExtra))
                       base = nameAt.at(info.poiOffset - ofs->distance);
                     else
                       base = refToHexString(std::get<PtrRef>(*info.poiExtra).ref);
                     deltas.emplace_back(body, f.objects.at(base).bytes);
                   });
  return deltas;
}

TEST(HostileInput, DeltaReaderAndApplyOnlyAnswerOrThrowFatalError) {
  HostileFixture& f = fixture();
  auto deltas = packDeltas(f);
  ASSERT_GT(deltas.size(), 3u);
  Outcomes outcomes;
  std::mt19937 rng(3);
  for (int round = 0; round < 400; ++round) {
    for (auto& [body, base] : deltas) {
      std::string input = mutate(body, rng);
      outcomes.check("delta \"" + shown(input) + "\"", [&] {
        if (auto delta = deltaRead(input)) deltaApply(base, *delta);
      });
      // The planned form, which the object store uses, must answer as the parsed one.
      outcomes.check("planned delta \"" + shown(input) + "\"", [&] {
        auto outcome = [](const std::function<std::string()>& apply) {
          try {
            return "object " + apply();
          } catch (const FatalError& error) {
            return std::string("error ") + error.what();
          }
        };
        std::string parsed = outcome([&] {
          auto delta = deltaRead(input);
          return delta ? deltaApply(base, *delta) : "absent";
        });
        std::string planned = outcome([&] {
          auto plan = deltaPlan(input);
          return plan ? deltaApplyPlan(base, *plan) : "absent";
        });
        if (planned != parsed) throw std::runtime_error("planned " + shown(planned) + ", parsed " + shown(parsed));
      });
    }
  }
  // A parsed delta changed in its fields: huge sizes and ranges.
  for (auto& [body, base] : deltas) {
    Delta delta = *deltaRead(body);
    for (uint64_t huge : {uint64_t{1} << 40, ~uint64_t{0}, ~uint64_t{0} - 1}) {
      Delta changed = delta;
      changed.resultSize = huge;
      outcomes.check("delta result size " + std::to_string(huge), [&] { deltaApply(base, changed); });
      for (auto& command : changed.commands) {
        if (auto* src = std::get_if<DeltaSrc>(&command)) {
          src->offset = huge;
          break;
        }
      }
      changed.resultSize = delta.resultSize;
      outcomes.check("delta copy offset " + std::to_string(huge), [&] { deltaApply(base, changed); });
    }
  }
  EXPECT_TRUE(outcomes.clean()) << outcomes.report();
}

// The entry offsets of the pack, from git's own listing.
std::vector<uint64_t> entryOffsets(HostileFixture& f) {
  std::vector<uint64_t> offsets;
  for (auto& [offset, name] : packListing(f)) offsets.push_back(offset);
  return offsets;
}

using Mutator = std::function<std::string(const std::string&, std::mt19937&)>;

// Every object git listed, read through a fresh Git on a copy of the
// repository whose `file` is replaced by a mutation of itself.
void readEveryObjectWithMutatedFile(const fs::path& file, uint32_t seed, int rounds, const Mutator& mutator) {
  HostileFixture& f = fixture();
  kelvora::testing::TempDir copy;
  fs::path gitDir = copy.path() / "repo.git";
  fs::copy(f.repo.gitDir(), gitDir, fs::copy_options::recursive);
  fs::path target = gitDir / fs::relative(file, f.repo.gitDir());
  std::string original = readFile(file);
  Outcomes outcomes;
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    std::string mutated = mutator(original, rng);
    writeFile(target, mutated);
    std::string label = target.filename().string() + " round " + std::to_string(round);
    Git git(gitDir.string());
    for (auto& [name, object] : f.objects)
      outcomes.check(label + " object " + name, [&] { getObjectRaw(git, refFromHexString(name)); });
    outcomes.check(label + " prefixes", [&] {
      for (auto& [name, object] : f.objects) findReferencesWithPrefix(git, name.substr(0, 4));
    });
  }
  EXPECT_TRUE(outcomes.clean()) << outcomes.report();
}

TEST(HostileInput, RepositoryReadsFromMutatedPackOnlyAnswerOrThrowFatalError) {
  readEveryObjectWithMutatedFile(fixture().packPath, 4, 300, mutate);
}

TEST(HostileInput, RepositoryReadsFromPackWithDamagedEntryHeadersOnlyAnswerOrThrowFatalError) {
  std::vector<uint64_t> offsets = entryOffsets(fixture());
  ASSERT_GT(offsets.size(), 20u);
  readEveryObjectWithMutatedFile(fixture().packPath, 6, 300, [&](const std::string& pack, std::mt19937& rng) {
    std::string bytes = pack;
    uint64_t at = offsets[rng() % offsets.size()];
    uint64_t sizes[] = {0, 1, uint64_t{1} << 32, uint64_t{1} << 40, ~uint64_t{0}, rng()};
    std::string header = entryHeader(static_cast<int>(rng() % 8), sizes[rng() % 6]);
    if (rng() % 3 == 0) header += std::string(1 + rng() % 12, static_cast<char>(rng() % 2 ? '\xff' : '\x80'));
    bytes.replace(at, std::min<size_t>(header.size(), bytes.size() - at), header);
    return bytes;
  });
}

TEST(HostileInput, RepositoryReadsThroughMutatedIndexOnlyAnswerOrThrowFatalError) {
  readEveryObjectWithMutatedFile(fixture().indexPath, 5, 300, mutate);
}

TEST(HostileInput, RepositoryReadsThroughDamagedIndexTablesOnlyAnswerOrThrowFatalError) {
  readEveryObjectWithMutatedFile(fixture().indexPath, 7, 300, [](const std::string& index, std::mt19937& rng) {
    std::string bytes = index;
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count = (count << 8) | static_cast<uint8_t>(bytes[kIndexNamesStart - 4 + i]);
    uint64_t tables[] = {8, kIndexNamesStart + 24 * uint64_t{count}};  // fan-out, 32-bit offsets
    uint64_t entries[] = {256, count};
    int table = static_cast<int>(rng() % 2);
    uint64_t at = tables[table] + 4 * (rng() % entries[table]);
    uint32_t values[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, count + 1, static_cast<uint32_t>(rng())};
    bytes.replace(at, 4, packtest::bigEndianWord(values[rng() % 7]));
    return bytes;
  });
}

}  // namespace
}  // namespace kelvora::git
