#include "core/MainThreadCheck.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

void mainThreadOperation() {
  VELTO_EXPECT_MAIN_THREAD();
}

TEST(MainThreadCheck, PassesOnTheMainThread) {
  EXPECT_TRUE(MainThreadCheck::isMainThread());
  mainThreadOperation();
}

// Test programs build Release, NDEBUG included; the check holds there all the same.
TEST(MainThreadCheckDeathTest, AbortsATestProgramOffTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread worker(mainThreadOperation);
        worker.join();
      },
      "mainThreadOperation.*called off the main thread");
}

}  // namespace
