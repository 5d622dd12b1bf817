// Delta read and apply against a base. The input is a base piece and a delta
// body. The parsed delta and the planned one agree: both refuse the same
// bodies with the same message, and both rebuild the same bytes, of the
// declared result size.
#include <string>

#include "fuzz_support.h"
#include "git/store/delta_model.h"

using namespace kelvora;

namespace {

// The outcome of one way of applying: the bytes, the failure text or absent.
struct Outcome {
  std::optional<std::string> bytes;
  std::string failure;
  bool parsed = true;
  bool operator==(const Outcome&) const = default;
};

template <class Body>
Outcome run(Body&& body) {
  Outcome outcome;
  try {
    body(outcome);
  } catch (const FatalError& error) {
    outcome.failure = error.what();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  std::string_view base = pieces.take();
  std::string_view body = pieces.takeRest();

  Outcome read = run([&](Outcome& o) {
    std::optional<git::Delta> delta = git::deltaRead(body);
    if (!delta) {
      o.parsed = false;
      return;
    }
    (void)git::showDelta(*delta);
    o.bytes = git::deltaApply(base, *delta);
    FUZZ_CHECK(o.bytes->size() == delta->resultSize);
  });
  Outcome planned = run([&](Outcome& o) {
    std::optional<git::DeltaPlan> plan = git::deltaPlan(body);
    if (!plan) {
      o.parsed = false;
      return;
    }
    o.bytes = git::deltaApplyPlan(base, *plan);
  });
  FUZZ_CHECK(read == planned);
  return 0;
}
