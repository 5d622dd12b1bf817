// Pack files: opening one for reading at index offsets, its 12-byte header
// ("PACK", version 2, object count) and the listing of a repository's packs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "git/io/file_reader.h"
#include "git/store/pack_name.h"
#include "git/object/ref.h"

namespace kelvora::git {

// Entries start right after the header.
inline constexpr uint64_t kPackHeaderSize = 12;

// A reader on "pack-<hex>.pack" of `packRef`; reads nothing. FatalError "cannot open file: ..." naming the path.
FileReader packOpen(std::string_view gitDir, const Ref& packRef);
// Releases the reader's file.
void packClose(FileReader& reader);
// Grammar of the header; gives the object count. Throws FatalError "not a git packfile"
// or "pack file version not supported: <version>".
uint32_t packHeaderParser(ReaderInput& input);
// packHeaderParser from the reader's read point.
uint32_t packParseHeader(FileReader& reader);
// The object count of the pack of `packRef`, the file opened for this call only.
uint32_t packReadHeader(std::string_view gitDir, const Ref& packRef);
// The packs of every "*.pack" name in <gitDir>/objects/pack, in listing order;
// FatalError when the folder cannot be listed.
std::vector<PackName> packEnumerate(std::string_view gitDir);

}  // namespace kelvora::git
