// The start-state script: for a failed query, the alert whose message is one
// escaped JSON string's characters; for an answer, the state as JSON and the
// start call. Either way the repository's text cannot end the script element.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/utf8.h"
#include "web/initial_info.h"

using namespace kelvora;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  bool failed = pieces.byte() & 1;
  std::string_view rest = pieces.takeRest();
  if (failed) {
    std::string script = web::startStateScript(query::Result<std::vector<std::string>>(query::fail(std::string(rest))),
                                               web::startFileCall);
    FUZZ_CHECK(startsWith(script, web::alertOpening) && endsWith(script, web::alertClosing));
    std::string_view message = std::string_view(script).substr(
        web::alertOpening.size(), script.size() - web::alertOpening.size() - web::alertClosing.size());
    FUZZ_CHECK(fuzz::scriptSafe(message));
    std::string literal = "\"" + std::string(message) + "\"";
    fuzz::JsonReader reader(literal);
    FUZZ_CHECK(reader.readDocument());
    FUZZ_CHECK(reader.strings().size() == 1 && reader.strings()[0] == text::toValidUtf8(rest));
    return 0;
  }
  std::vector<std::string> words = fuzz::splitAtNul(rest);
  std::string script = web::startStateScript(query::Result<std::vector<std::string>>(words), web::startCommitCall);
  std::string closing = std::string(web::stateClosing) + std::string(web::startCommitCall);
  FUZZ_CHECK(startsWith(script, web::stateOpening) && endsWith(script, closing));
  std::string_view state =
      std::string_view(script).substr(web::stateOpening.size(), script.size() - web::stateOpening.size() - closing.size());
  FUZZ_CHECK(fuzz::scriptSafe(state));
  fuzz::JsonReader reader(state);
  FUZZ_CHECK(reader.readDocument());
  FUZZ_CHECK(reader.strings().size() == words.size());
  for (size_t i = 0; i < words.size(); ++i) FUZZ_CHECK(reader.strings()[i] == text::toValidUtf8(words[i]));
  return 0;
}
