// SPDX-License-Identifier: MIT
#include "app/handlers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <new>

#include "platform/console.h"

namespace varnox {
namespace {

// AddressSanitizer's operator new reports a failed allocation itself and
// never calls the new handler, whatever allocator_may_return_null says.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool allocatorCallsNewHandler = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The nested #if is needed because a compiler without __has_feature could not parse the call in
// the same condition that asks whether it is defined.
constexpr bool allocatorCallsNewHandler = false;
#else
constexpr bool allocatorCallsNewHandler = true;
#endif
#else
constexpr bool allocatorCallsNewHandler = true;
#endif

// The whole error stream of a handler, anchored at both ends.
constexpr const char* outOfMemoryText = "^\nprog: prog -- Not enough memory \\(8\\)\nAborted.\n$";
constexpr const char* breakText = "^\nBreak signal received.  Aborted.\n$";

TEST(HandlersDeathTest, OutOfMemoryReportsProgramPathTwiceAndExitsWith8) {
  // EXPECT_EXIT runs its statement in a child process, so the program path set there does not leak
  // into other tests.
  EXPECT_EXIT(
      {
        setProgramPath("prog");
        onOutOfMemory();
      },
      ::testing::ExitedWithCode(8), outOfMemoryText);
}

TEST(HandlersDeathTest, FailedAllocationReachesOutOfMemoryHandler) {
  if (!allocatorCallsNewHandler)
    GTEST_SKIP() << "AddressSanitizer's operator new does not call the new handler";
  // On a 64-bit target the request is 2^62 - 1 bytes, which no allocator can serve. The volatile
  // pointer keeps the compiler from dropping the unused new/delete pair.
  EXPECT_EXIT(
      {
        setProgramPath("prog");
        installHandlers();
        void* volatile block = ::operator new(std::size_t(-1) / 4);
        ::operator delete(block);
      },
      ::testing::ExitedWithCode(8), outOfMemoryText);
}

TEST(HandlersDeathTest, InstalledNewHandlerIsTheReportingOne) {
  // Calling the installed handler directly needs no failing allocation, so this also holds under
  // AddressSanitizer, where the test above is skipped.
  EXPECT_EXIT(
      {
        setProgramPath("prog");
        installHandlers();
        std::get_new_handler()();
      },
      ::testing::ExitedWithCode(8), outOfMemoryText);
}

TEST(HandlersDeathTest, BreakSignalReportsAndExitsWith1) {
  EXPECT_EXIT(onBreakSignal(SIGINT), ::testing::ExitedWithCode(1), breakText);
}

TEST(HandlersDeathTest, InterruptSignalReachesBreakHandler) {
  if (std::filesystem::path::preferred_separator != '/')
    GTEST_SKIP() << "Windows delivers Ctrl-C through the console, not as a raised signal";
  // Without installHandlers() the default action of SIGINT would end the child by signal, which
  // ExitedWithCode(1) does not accept.
  EXPECT_EXIT(
      {
        installHandlers();
        std::raise(SIGINT);
      },
      ::testing::ExitedWithCode(1), breakText);
}

} // namespace
} // namespace varnox
