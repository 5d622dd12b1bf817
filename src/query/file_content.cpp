/*
 * Reads blobs, by ref or through a path in a commit, and prepares their bytes for showing. For a
 * path, the lookup finds the entry and the blob is then read by its ref; a failure at either step
 * comes back as its own text. Bytes stay as stored until decodedContent makes them valid UTF-8,
 * and displayText works on that decoded text.
 */
#include "query/file_content.h"

#include <algorithm>

#include "git/object_from_raw.h"
#include "git/object_store.h"
#include "text/utf8.h"

namespace kelvora::query {

BlobRead readBlob(git::Git& git, const Ref& ref) {
  BlobRead out;
  std::optional<git::ObjectInfo> raw = git::getObjectRaw(git, ref);
  if (!raw) return out;
  // A resolved blob is its bytes as they are: keep them instead of copying them into a Blob.
  if (raw->oiHeader.type == git::ObjectType::TypeBlob && !raw->oiHeader.ptr) {
    out.status = BlobRead::Status::Blob;
    out.bytes = std::move(raw->oiData);
    return out;
  }
  // Reached by the other types and by a blob whose header still has a ptr. Only an object that can
  // be built counts as NotBlob; otherwise the status keeps its initial value, as for a missing
  // object.
  std::optional<git::Object> object = git::objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
  if (object) out.status = BlobRead::Status::NotBlob;
  return out;
}

std::optional<std::string> readBlobBytes(git::Git& git, const Ref& ref) {
  BlobRead read = readBlob(git, ref);
  // An empty file has the status Blob too, so it gives an empty string, not nullopt.
  if (read.status != BlobRead::Status::Blob) return std::nullopt;
  return std::move(read.bytes);
}

std::string cantReadFileText(const RequestPath& path, const Ref& commit) {
  return "Can't read file (" + shownPath(path) + ") content in commit (" + git::refToHexString(commit) + ")";
}

Result<CommittedFile> readCommittedFile(git::Git& git, const Ref& commit, const RequestPath& path) {
  PathInCommit lookup = locatePath(git, commit, path);
  if (!lookup.found()) return fail(lookupErrorText(lookup, path));
  std::optional<std::string> bytes = readBlobBytes(git, lookup.entry());
  if (!bytes) return fail(cantReadFileText(path, commit));
  return CommittedFile{std::move(lookup), std::move(*bytes)};
}

Result<std::pair<git::CommitInfo, std::string>> fileContentAtCommit(git::Git& git, const Ref& commit,
                                                                    const RequestPath& path) {
  Result<CommittedFile> file = readCommittedFile(git, commit, path);
  if (!file) return fail(file.error());
  return std::pair{std::move(file->lookup.info), std::move(file->bytes)};
}

std::string decodedContent(std::string_view bytes) { return text::toValidUtf8(bytes); }

std::string displayText(std::string_view decoded, bool binary) {
  if (binary) return {};
  std::string out(decoded);
  // Drops each carriage return, not only one before a line feed: "a\rb\r\n" becomes "ab\n".
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

}  // namespace kelvora::query
