/*
 * Checks that work given to a SideThread runs on another thread, that wait() passes on its
 * exception once, and that destruction joins it.
 */
#include "tovek_core/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using tovek_core::SideThread;

TEST(SideThread, WorkRunsBesideTheCallerAndWhatItThrowsReachesWait) {
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  {
    SideThread side([&] {
      ran_on = std::this_thread::get_id();
      done = true;
    });
    side.wait();
    // ran_on is a plain variable, so it is read only after wait() has returned.
    EXPECT_TRUE(done);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    side.wait();  // a second wait has nothing left to pass on
  }

  SideThread failing([] { throw std::runtime_error("disk full"); });
  try {
    failing.wait();
    FAIL() << "the work's exception was not passed on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_NO_THROW(failing.wait());
}

TEST(SideThread, NotWaitedForIsJoinedWhenItGoesEvenWhenItsWorkThrew) {
  std::atomic<int> finished{0};
  {
    // Neither is waited for; the count reaches 2 reliably only because leaving the scope joins
    // both.
    SideThread side([&] { finished.fetch_add(1); });
    SideThread failing([&] {
      finished.fetch_add(1);
      throw std::runtime_error("left on an error path");
    });
  }
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
