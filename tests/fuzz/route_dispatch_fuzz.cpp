// Route dispatch over a real repository: any request target goes through
// the whole web frame (guard, split, cleaning, routes, handlers) to one
// reply, never a crash; every JSON reply parses; no reply shows the file
// that make_seeds.sh leaves beside the working copy (no request reads
// outside it). The repository is the fixture made for the seeds;
// KELVORA_FUZZ_REPO names its working copy.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "query/ignore/ignore_files.h"
#include "web/application.h"
#include "web/frame_log.h"
#include "web/web_frame.h"

using namespace kelvora;

namespace {

constexpr int kPort = 8080;
constexpr std::string_view kToken = "fuzz-token";
// The content of <working copy>/../outside.txt.
constexpr std::string_view kOutsideMarker = "KELVORA-OUTSIDE-THE-WORKING-COPY";

struct Fixture {
  web::Kelvora app;
  std::FILE* logFile = nullptr;
  std::unique_ptr<web::FrameLog> log;
  std::unique_ptr<web::WebFrame> frame;
};

Fixture* fixture = nullptr;

// The target with every %XX decoded: a reply may echo what the request itself says.
std::string percentDecoded(std::string_view target) {
  std::string out;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* repo = std::getenv("KELVORA_FUZZ_REPO");
  if (repo == nullptr) {
    std::fprintf(stderr, "route_dispatch_fuzz: set KELVORA_FUZZ_REPO to a working copy\n");
    std::exit(2);
  }
  fixture = new Fixture;
  std::string root = repo;
  fixture->app.settings = web::FrameConfig{kPort, ".", std::string(kToken)};
  fixture->app.repository = std::make_unique<git::Git>(root + "/.git");
  fixture->app.workingCopy = root;
  fixture->app.startMode = web::DiffWorking{};
  fixture->app.ignoreRules = query::IgnoreRules(root, root + "/.git", query::UserGitFiles{});
  fixture->logFile = std::fopen("/dev/null", "w");
  fixture->log = std::make_unique<web::FrameLog>(fixture->logFile);
  fixture->frame = std::make_unique<web::WebFrame>(fixture->app, *fixture->log);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string target = "/" + std::string(fuzz::asView(data, size));
  std::string host = "127.0.0.1:" + std::to_string(kPort);
  web::FrameRequest request{"GET", target, host, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  request.token = kToken;
  web::FrameReply answered = fixture->frame->answer(request);
  const web::Reply& reply = answered.reply;
  if (std::string_view(reply.bytes()).find(kOutsideMarker) != std::string_view::npos)
    FUZZ_CHECK(percentDecoded(target).find(kOutsideMarker) != std::string::npos);
  if (reply.status == 200 && reply.contentType.find("json") != std::string::npos) {
    fuzz::JsonReader reader(reply.body);
    FUZZ_CHECK(reader.readDocument());
  }
  return 0;
}
