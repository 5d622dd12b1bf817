// The start-state script: for a failed query, the alert whose message is one
// escaped JSON string's characters; for an answer, the state as JSON and the
// start call. Either way no text can end the script element. Made from
// fuzzed records and messages, and from the start modes' own queries on
// the fixture repository (KELVORA_FUZZ_REPO names its working copy) with
// fuzzed revisions and paths.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/utf8.h"
#include "web/initial_info.h"

using namespace kelvora;

namespace {

std::unique_ptr<git::Git> repository;
std::string workingCopy;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Checks either form of the script; the decoded strings of its JSON or its message.
std::vector<std::string> checkScript(std::string_view script, std::string_view startCall) {
  if (startsWith(script, web::alertOpening)) {
    FUZZ_CHECK(endsWith(script, web::alertClosing));
    std::string_view message =
        script.substr(web::alertOpening.size(), script.size() - web::alertOpening.size() - web::alertClosing.size());
    FUZZ_CHECK(fuzz::scriptSafe(message));
    std::string literal = "\"" + std::string(message) + "\"";
    fuzz::JsonReader reader(literal);
    FUZZ_CHECK(reader.readDocument());
    return reader.strings();
  }
  std::string closing = std::string(web::stateClosing) + std::string(startCall);
  FUZZ_CHECK(startsWith(script, web::stateOpening) && endsWith(script, closing));
  std::string_view state = script.substr(web::stateOpening.size(), script.size() - web::stateOpening.size() - closing.size());
  FUZZ_CHECK(fuzz::scriptSafe(state));
  fuzz::JsonReader reader(state);
  FUZZ_CHECK(reader.readDocument());
  return reader.strings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* repo = std::getenv("KELVORA_FUZZ_REPO")) {
    workingCopy = repo;
    repository = std::make_unique<git::Git>(workingCopy + "/.git");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  int mode = pieces.byte() % 5;
  if (mode == 0) {
    std::string_view message = pieces.takeRest();
    std::string script =
        web::startStateScript(query::Result<std::vector<std::string>>(query::fail(std::string(message))), web::startFileCall);
    FUZZ_CHECK(startsWith(script, web::alertOpening));
    std::vector<std::string> strings = checkScript(script, web::startFileCall);
    FUZZ_CHECK(strings.size() == 1 && strings[0] == text::toValidUtf8(message));
    return 0;
  }
  if (mode == 1) {
    std::vector<std::string> words = fuzz::splitAtNul(pieces.takeRest());
    std::string script = web::startStateScript(query::Result<std::vector<std::string>>(words), web::startCommitCall);
    FUZZ_CHECK(startsWith(script, web::stateOpening));
    std::vector<std::string> strings = checkScript(script, web::startCommitCall);
    FUZZ_CHECK(strings.size() == words.size());
    for (size_t i = 0; i < words.size(); ++i) FUZZ_CHECK(strings[i] == text::toValidUtf8(words[i]));
    return 0;
  }
  if (!repository) return 0;
  query::IgnoreRules noRules;
  if (mode == 2) {
    std::string first(pieces.take());
    std::string second(pieces.takeRest());
    fuzz::allowingFatal([&] {
      const std::string call = web::startComparisonCall(first, second);
      FUZZ_CHECK(fuzz::scriptSafe(call));
      checkScript(web::initialInfoScript(*repository, workingCopy, noRules, web::DiffCompare{first, second}), call);
    });
  } else if (mode == 3) {
    std::string path(pieces.takeRest());
    fuzz::allowingFatal([&] {
      checkScript(web::initialInfoScript(*repository, workingCopy, noRules, web::DiffBlame{path}), web::startBlameCall);
    });
  } else {
    std::string path(pieces.takeRest());
    fuzz::allowingFatal([&] {
      checkScript(web::initialInfoScript(*repository, workingCopy, noRules, web::DiffFile{path}), web::startFileCall);
    });
  }
  return 0;
}
