/*
 * Opens packs, checks their 12-byte header and lists them by file name; opening and listing leave
 * the header unchecked, so a wrong signature or version only surfaces when packHeaderParser runs
 * through packParseHeader or packReadHeader.
 */
#include "git/store/pack_file.h"

#include <algorithm>

#include "git/io/big_endian.h"
#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "text/fatal_error.h"

namespace kelvora::git {

namespace {
constexpr uint32_t kPackSignature = 0x5041434b;  // "PACK"
constexpr uint32_t kPackVersion = 2;
constexpr uint64_t kWordBytes = 4;
constexpr std::string_view kPackSuffix = ".pack";
constexpr size_t kNamePrefixLength = 5;  // "pack-", not compared

uint32_t wordOf(ReaderInput& input) { return readBigEndian32(input.take(kWordBytes)); }
}  // namespace

FileReader packOpen(std::string_view gitDir, const Ref& packRef) {
  return fileReaderNew(SharedFile::open(packFilePath(gitDir, packRef)));
}

void packClose(FileReader& reader) { fileReaderClose(reader); }

uint32_t packHeaderParser(ReaderInput& input) {
  // Each wordOf call consumes four bytes, so these reads must stay in header order.
  if (wordOf(input) != kPackSignature) throw FatalError("not a git packfile");
  uint32_t version = wordOf(input);
  if (version != kPackVersion) throw FatalError("pack file version not supported: " + std::to_string(version));
  return wordOf(input);
}

// The read point must be at the file's start; success leaves it at byte 12, on the first entry.
uint32_t packParseHeader(FileReader& reader) { return fileReaderParse(reader, packHeaderParser); }

uint32_t packReadHeader(std::string_view gitDir, const Ref& packRef) {
  return withFileReader(packFilePath(gitDir, packRef), packParseHeader);
}

std::vector<PackName> packEnumerate(std::string_view gitDir) {
  std::vector<PackName> packs;
  for (const FolderEntry& entry : listFolder(packDir(gitDir))) {
    std::string_view name = entry.name;
    if (!name.ends_with(kPackSuffix)) continue;
    // "pack-12ab.pack" becomes "12ab.pack", then "12ab". Both cuts are clamped because a short
    // name can run out: "a.pack" leaves "k", then an empty name.
    name.remove_prefix(std::min(name.size(), kNamePrefixLength));
    name.remove_suffix(std::min(name.size(), kPackSuffix.size()));
    packs.push_back(PackName{std::string(name)});
  }
  return packs;
}

}  // namespace kelvora::git
