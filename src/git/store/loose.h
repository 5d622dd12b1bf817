// Loose objects: one zlib stream per object file under objects/xx/, holding
// "<type> <size>\0" and the object's bytes. The whole file is given in
// memory; the header is inflated with zlib, then the file once more in one
// call (inflateWhole) when the rest is sound, else piece by piece with zlib,
// which names the fault.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/object/objects.h"

namespace kelvora::git {

// Fixed messages of the loose reader's FatalErrors (zlib's own texts follow kInflateError).
inline constexpr std::string_view kLooseMissingNul = "object not right format. missing 0";
inline constexpr std::string_view kLooseBadHeader = "cannot open object";
inline constexpr std::string_view kLooseHeaderTooLong = "corrupt loose object: header too long";
inline constexpr std::string_view kLooseSizeMismatch = "corrupt loose object: content size differs from its header";
inline constexpr std::string_view kLooseTrailingData = "corrupt loose object: data after the compressed stream";
inline constexpr std::string_view kInflateTruncated = "inflate: premature end of compressed stream";
inline constexpr std::string_view kInflateStalled = "inflate: no progress";
inline constexpr std::string_view kInflateError = "inflate: ";

// The header (kind, declared size, no delta base) and the content of the
// whole compressed file `fileBytes`. Throws FatalError: inflate failures
// (truncated, damaged, preset dictionary), no NUL (kLooseMissingNul), a
// header not "<word> <digits>" (kLooseBadHeader), a word other than the four
// kinds ("unknown object type"), or content longer or shorter than declared.
// Memory follows the bytes actually inflated, never the declared size alone.
std::pair<ObjectHeader, std::string> looseRead(std::string_view fileBytes);
// As looseRead, but a commit or tag declaring more than `most` bytes is cut:
// its first `most` bytes, the rest not inflated (the header keeps the
// declared size).
std::pair<ObjectHeader, std::string> looseReadCut(std::string_view fileBytes, uint64_t most);

// The loose objects in objects/<folder> (in listing order) that `accept`
// admits. Empty unless `folder` is two hex digits, and when the folder
// cannot be listed; names that are not 38 hex digits are skipped.
std::vector<Ref> looseEnumeratePrefix(std::string_view gitDir, std::string_view folder,
                                      const std::function<bool(const Ref&)>& accept);

// True when the loose file of `ref` exists and is not a folder; errors count as false.
bool looseExists(std::string_view gitDir, const Ref& ref);
// looseRead of the loose file of `ref`; throws FatalError naming the path when it cannot be read.
std::pair<ObjectHeader, std::string> looseReadFromFile(std::string_view gitDir, const Ref& ref);
// The header of the loose file of `ref`, inflating only as far as the header.
// Throws as looseRead, with the header grammar's own message for a bad header.
ObjectHeader looseHeaderFromFile(std::string_view gitDir, const Ref& ref);
// The decoded object of the loose file of `ref` (see looseObjectFromCompressed).
Object looseObjectFromFile(std::string_view gitDir, const Ref& ref);
// The decoded object of a whole compressed loose file, whose header must be
// exactly "<word> <digits>\0". Throws as looseRead for damaged files, and
// "Failed reading: ..." when the header or body does not parse.
Object looseObjectFromCompressed(std::string_view fileBytes);

}  // namespace kelvora::git
