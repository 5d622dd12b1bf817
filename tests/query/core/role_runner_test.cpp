// The roles of one piece of work: every one runs at once whatever the core
// count, a failure is rethrown once all have ended, and a helper's
// FatalError is only "nothing more helped".
#include "query/core/role_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <new>
#include <stdexcept>

namespace kelvora::query {
namespace {

// Roles that each wait until every other has started end only when all run at once.
TEST(RoleRunner, StartsEveryRoleAtOnceWhateverTheCoreCount) {
  for (size_t count : {1u, 2u, 16u, 64u}) {
    std::latch all(static_cast<std::ptrdiff_t>(count));
    std::atomic<size_t> ran = 0;
    RoleRunner roles;
    for (size_t i = 0; i < count; ++i) {
      roles.add([&] {
        all.arrive_and_wait();
        ran.fetch_add(1);
      });
    }
    roles.run();
    EXPECT_EQ(ran.load(), count);
  }
}

TEST(RoleRunner, TheFirstFailureIsRethrownOnceEveryRoleHasEnded) {
  std::atomic<bool> slowEnded = false;
  RoleRunner roles;
  roles.add([] { throw FatalError("stepping failed"); });
  roles.add([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    slowEnded = true;
  });
  try {
    roles.run();
    ADD_FAILURE() << "no failure rethrown";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "stepping failed");
  }
  EXPECT_TRUE(slowEnded.load());
}

// A helper's FatalError (a read ahead that met a damaged pack) leaves the
// work to the others; anything else it throws, out of memory above all, fails it.
TEST(RoleRunner, AHelpersFatalErrorIsNothingHelpedAndOtherFailuresStand) {
  std::atomic<int> worked = 0;
  RoleRunner roles;
  roles.add([&] { worked.fetch_add(1); });
  roles.addHelp([] { throw FatalError("damaged pack"); });
  roles.add([&] { worked.fetch_add(1); });
  EXPECT_NO_THROW(roles.run());
  EXPECT_EQ(worked.load(), 2);

  RoleRunner failing;
  failing.add([] {});
  failing.addHelp([] { throw std::bad_alloc(); });
  EXPECT_THROW(failing.run(), std::bad_alloc);
}

}  // namespace
}  // namespace kelvora::query
