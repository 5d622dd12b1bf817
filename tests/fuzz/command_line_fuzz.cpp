// The command line: any argument list (split at NUL bytes) gives a
// configuration; a port text gives a port in 1..65535 or none.
#include "fuzz_support.h"
#include "web/command_line.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = fuzz::splitAtNul(fuzz::asView(data, size));
  web::Conf conf = web::parseCommandLine(arguments);
  FUZZ_CHECK(web::parseCommandLine(arguments) == conf);
  if (conf.serverPort) {
    std::optional<int> port = web::portFromText(*conf.serverPort);
    if (port) FUZZ_CHECK(*port >= 1 && *port <= 65535);
  }
  for (const std::string& word : arguments) {
    std::optional<int> port = web::portFromText(word);
    if (port) FUZZ_CHECK(*port >= 1 && *port <= 65535);
  }
  return 0;
}
