// Route dispatch over a real repository: any request target goes through
// the whole web frame (guard, split, cleaning, routes, handlers) to one
// reply, never a crash; every JSON reply parses. The repository is the
// fixture made for the seeds; KELVORA_FUZZ_REPO names its working copy.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "query/ignore_rules.h"
#include "web/application.h"
#include "web/frame_log.h"
#include "web/web_frame.h"

using namespace kelvora;

namespace {

constexpr int kPort = 8080;

struct Fixture {
  web::Kelvora app;
  std::FILE* logFile = nullptr;
  std::unique_ptr<web::FrameLog> log;
  std::unique_ptr<web::WebFrame> frame;
};

Fixture* fixture = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* repo = std::getenv("KELVORA_FUZZ_REPO");
  if (repo == nullptr) {
    std::fprintf(stderr, "route_dispatch_fuzz: set KELVORA_FUZZ_REPO to a working copy\n");
    std::exit(2);
  }
  fixture = new Fixture;
  std::string root = repo;
  fixture->app.settings = web::FrameConfig{kPort, "."};
  fixture->app.repository = std::make_unique<git::Git>(root + "/.git");
  fixture->app.workingCopy = root;
  fixture->app.startMode = web::DiffWorking{};
  fixture->app.ignoreRules = query::loadIgnoreFile(root + "/.gitignore");
  fixture->logFile = std::fopen("/dev/null", "w");
  fixture->log = std::make_unique<web::FrameLog>(fixture->logFile);
  fixture->frame = std::make_unique<web::WebFrame>(fixture->app, *fixture->log);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string target = "/" + std::string(fuzz::asView(data, size));
  std::string host = "127.0.0.1:" + std::to_string(kPort);
  web::FrameRequest request{"GET", target, host, std::nullopt, std::nullopt, std::nullopt};
  web::FrameReply answered = fixture->frame->answer(request);
  const web::Reply& reply = answered.reply;
  if (reply.status == 200 && reply.contentType.find("json") != std::string::npos) {
    fuzz::JsonReader reader(reply.body);
    FUZZ_CHECK(reader.readDocument());
  }
  return 0;
}
