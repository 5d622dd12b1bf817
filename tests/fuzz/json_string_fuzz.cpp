// The JSON writer: any bytes, as a string literal on their own or inside a
// described value, give valid JSON whose strings equal the lenient UTF-8
// decoding of the bytes, with nothing that could end a script element or a
// JavaScript string literal.
#include <string>
#include <vector>

#include "closure/json_string.h"
#include "closure/json_writer.h"
#include "fuzz_support.h"
#include "text/utf8.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::asView(data, size);
  std::string literal;
  closure::appendJsonString(bytes, literal);
  FUZZ_CHECK(fuzz::scriptSafe(literal));
  fuzz::JsonReader reader(literal);
  FUZZ_CHECK(reader.readDocument());
  FUZZ_CHECK(reader.strings().size() == 1 && reader.strings()[0] == text::toValidUtf8(bytes));

  closure::JsonOutput escaped;
  closure::appendJsonEscaped(bytes, escaped);
  FUZZ_CHECK("\"" + std::string(escaped.text()) + "\"" == literal);

  std::vector<std::string> words = fuzz::splitAtNul(bytes);
  std::string document = closure::toJson(words);
  FUZZ_CHECK(fuzz::scriptSafe(document));
  fuzz::JsonReader wordsReader(document);
  FUZZ_CHECK(wordsReader.readDocument());
  FUZZ_CHECK(wordsReader.strings().size() == words.size());
  for (size_t i = 0; i < words.size(); ++i) FUZZ_CHECK(wordsReader.strings()[i] == text::toValidUtf8(words[i]));
  return 0;
}
