// Tree bodies: the parser never fails loudly, and the in-place lookup agrees
// with a lookup in the parsed tree for every name it holds and for one more;
// in a malformed body it finds nothing but what a whole entry before the
// fault holds.
#include "fuzz_support.h"
#include "git/object/tree_body.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  std::string_view probe = pieces.take();
  std::string_view body = pieces.takeRest();
  std::optional<git::Object> tree = git::treeParser(body);
  if (!tree) {
    if (std::optional<git::Ref> found = git::findTreeEntry(body, probe)) {
      // Some run of whole entries from the start ends with the entry found.
      const std::string raw(reinterpret_cast<const char*>(found->bytes.data()), git::kRefBytes);
      const std::string tail = " " + std::string(probe) + '\0' + raw;
      bool whole = false;
      for (size_t at = body.find(tail); at != std::string_view::npos && !whole; at = body.find(tail, at + 1)) {
        std::optional<git::Object> prefix = git::treeParser(body.substr(0, at + tail.size()));
        whole = prefix && std::get<git::Tree>(*prefix).entries.back().name == probe;
      }
      FUZZ_CHECK(whole);
    }
    return 0;
  }
  const auto& entries = std::get<git::Tree>(*tree).entries;
  auto firstNamed = [&](std::string_view name) -> std::optional<git::Ref> {
    for (const auto& entry : entries)
      if (entry.name == name) return entry.ref;
    return std::nullopt;
  };
  for (const auto& entry : entries) {
    FUZZ_CHECK(git::findTreeEntry(body, entry.name) == firstNamed(entry.name));
    (void)git::entryKind(entry.mode);
  }
  FUZZ_CHECK(git::findTreeEntry(body, probe) == firstNamed(probe));
  return 0;
}
