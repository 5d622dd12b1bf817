// The person line: a person with its line consumed through the line feed,
// or absent with nothing consumed.
#include "fuzz_support.h"
#include "git/object/person.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asView(data, size);
  git::ParseCursor cursor(input);
  std::optional<git::CommitAuthor> person = git::personParser(cursor);
  if (!person) {
    FUZZ_CHECK(cursor.position() == 0);
  } else {
    FUZZ_CHECK(cursor.position() > 0 && cursor.position() <= input.size());
    FUZZ_CHECK(input[cursor.position() - 1] == '\n');
  }
  return 0;
}
