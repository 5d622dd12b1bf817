// The one rule for names of files and folders as git stores them (bytes,
// in no declared encoding) and as replies and requests carry them (text,
// UTF-8). Every query that shows a tree entry's name, writes a path into an
// error text, or finds a file from a request path uses these two functions:
// - A stored name that is valid UTF-8 is shown as that text; any other name
//   is shown one character per byte (each byte read as Latin-1), so it is
//   still readable and maps back to its bytes.
// - A request path component is looked up by its UTF-8 bytes first; when
//   nothing has that name and every character is at most U+00FF, by one byte
//   per character, which is how such a non-UTF-8 name was shown.
// So "š.txt" never meets "a.txt", UTF-8 names show as written, and every
// name the browser was shown leads back to the same entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::text {

// The text (UTF-8) that shows the stored name `bytes`.
std::string nameText(std::string_view bytes);
// nameText(bytes) appended to `out`.
void appendNameText(std::string& out, std::string_view bytes);

// The stored names to try, in order, for the request path component `text`
// (UTF-8; invalid bytes are taken by the lenient rule): its UTF-8 bytes,
// then, when it differs from them and every character is at most U+00FF,
// one byte per character.
std::vector<std::string> nameCandidates(std::string_view text);

}  // namespace kelvora::text
