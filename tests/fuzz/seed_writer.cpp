// Cuts delta seeds out of the packs of a fixture repository: for every
// offset delta whose base is a whole object, one file holding the base as a
// length-prefixed piece and then the delta body (the delta target's input).
// Usage: seed_writer <git dir> <output folder>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "git/object/object_type.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_file.h"
#include "text/fatal_error.h"

using namespace kelvora;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_writer <git dir> <output folder>\n");
    return 2;
  }
  std::string gitDir = argv[1];
  std::string out = argv[2];
  int written = 0;
  try {
    for (const git::PackName& pack : git::packEnumerate(gitDir)) {
      std::map<uint64_t, std::string> wholes;
      git::packForEachEntry(gitDir, pack.ref(), git::packReadHeader(gitDir, pack.ref()),
                            [&](const git::PackedObjectInfo& info, const std::string& body) {
                              if (!git::objectTypeIsDelta(info.poiType)) {
                                wholes.emplace(info.poiOffset, body);
                                return;
                              }
                              if (!info.poiExtra || !std::holds_alternative<git::PtrOfs>(*info.poiExtra)) return;
                              auto base = wholes.find(info.poiOffset - std::get<git::PtrOfs>(*info.poiExtra).distance);
                              if (base == wholes.end() || base->second.size() > 0xFFFF) return;
                              std::ofstream file(out + "/delta-" + std::to_string(written++), std::ios::binary);
                              size_t n = base->second.size();
                              file.put(static_cast<char>(n & 0xFF)).put(static_cast<char>(n >> 8));
                              file << base->second << body;
                            });
    }
  } catch (const FatalError& error) {
    std::fprintf(stderr, "seed_writer: %s\n", error.what());
    return 1;
  }
  std::printf("seed_writer: %d delta seeds\n", written);
  return 0;
}
