// Start-up: the command line, the working copy and its format, the port,
// then the server and the browser. Standard output carries only the
// missing-repository message and the request log; every other start-up
// failure goes to standard error with exit status 1, and so does a start
// mode's failure (the server then starts all the same; its page shows it).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/fatal_error.h"
#include "web/access_token.h"
#include "web/application.h"
#include "web/command_line.h"
#include "web/frame_log.h"
#include "web/launcher.h"
#include "web/start_check.h"
#include "web/start_place.h"
#include "web/web_frame.h"

namespace {

using namespace kelvora::web;

// Returns the exit status, so a caller can report and leave with one return statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "kelvora: %s\n", message.c_str());
  return 1;
}

// Doubles the buffer for as long as getcwd reports ERANGE, so a path too long for 4096 bytes is
// tried with 8192, then 16384. Any other error gives no value.
std::optional<std::string> currentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

// The repository is checked before the port is bound, so a refused one never takes a port. The
// order after that is fixed by the data: the application needs the bound port and the token.
int run(const std::vector<std::string>& arguments) {
  Conf conf = parseCommandLine(arguments);
  if (conf.wantHelp) {
    std::fputs((usageText() + "\n").c_str(), stdout);
    return 0;
  }
  std::optional<std::string> cwd = currentDirectory();
  if (!cwd) return fail(std::string("cannot read the current directory: ") + std::strerror(errno));
  std::optional<StartPlace> place = findStartPlace(*cwd, conf.startMode);
  if (!place) {
    std::fputs("Error : no git repository found\n", stdout);
    return 1;
  }

  auto repository = std::make_unique<kelvora::git::Git>(place->location.gitDir);
  try {
    // A refusal comes back as text while a failure during the check is thrown; both end as one
    // line on standard error and status 1.
    if (std::optional<std::string> refusal = repositoryRefusal(*repository)) return fail(*refusal);
  } catch (const kelvora::FatalError& failure) {
    return fail(failure.what());
  }
  if (std::optional<StartModeProblem> problem = startModeProblem(*repository, place->mode)) {
    std::fprintf(stderr, "kelvora: %s\n", problem->error.c_str());
    if (problem->usageLine) std::fprintf(stderr, "%s\n", problem->usageLine->c_str());
  }

  // Stays 0 when no port was given; later code takes the port from launcher.port(), not from this
  // variable.
  int port = 0;
  if (conf.serverPort) {
    std::optional<int> given = portFromText(*conf.serverPort);
    if (!given) return fail("invalid port number \"" + *conf.serverPort + "\" (a number from 1 to 65535)");
    port = *given;
  }
  // The descriptor limit is raised first because the result decides the connection cap.
  Launcher launcher(launchTimesFromEnvironment(), connectionCapFor(raiseDescriptorLimit()));
  if (!launcher.bind(port)) {
    // With errno at 0, strerror would describe a success, so a fixed text stands in.
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                (errno != 0 ? std::strerror(errno) : "unknown error"));
  }

  std::string tokenFailure;
  // getenv gives null when the variable is unset, and startToken receives that as it is. The
  // reason for a missing token comes back through tokenFailure.
  std::optional<std::string> token = startToken(std::getenv(std::string(kTokenVariable).c_str()), tokenFailure);
  if (!token) return fail(tokenFailure);

  // Ownership of the repository moves into the application here and leaves the local pointer null,
  // so checks that dereference it must stay above.
  Kelvora app{FrameConfig{launcher.port(), ".", *token}, conf.devFolder,
              std::move(repository), place->location.workingCopy,
              place->mode,
              kelvora::query::IgnoreRules(place->location.workingCopy, place->location.gitDir,
                                          kelvora::query::UserGitFiles::fromEnvironment())};
  FrameLog log(stdout);
  WebFrame frame(app, log);
  launcher.serve(frame, log, conf.logRequests);
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0], the program's own name, so the parser sees only what the user typed after it.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return run(arguments);
}
