// Skips that a green run cannot hide.
//   TAVREL_SKIP() << why;           the test applies here but lacks something
//                                   (a peer, root, a free address, a locale)
//   TAVREL_SKIP_PLATFORM() << why;  the test does not apply to this platform or
//                                   build (Windows, the sanitizers)
//   TAVREL_SKIP_WITHOUT_PEER() << why;  a Linux peer that did not start: the
//                                   first on Linux, the second on Windows
// Under TAVREL_NO_SKIP=1, which ./run test sets, TAVREL_SKIP is a failure, so
// CI can pass only by running the test; without it, it skips as GTEST_SKIP.
// A plain GTEST_SKIP counts as TAVREL_SKIP there (tests/gtest_main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tavrel::testing {

// How a skip for another platform or build begins; any other skip under
// TAVREL_NO_SKIP=1 fails the test program (tests/gtest_main.cpp).
inline constexpr const char* kPlatformSkip = "not for this platform or build";

inline bool SkipsAreFailures() {
  const char* value = std::getenv("TAVREL_NO_SKIP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace tavrel::testing

#define TAVREL_SKIP()                                                                        \
  return ::testing::internal::AssertHelper(                                                  \
             ::tavrel::testing::SkipsAreFailures() ? ::testing::TestPartResult::kFatalFailure \
                                                   : ::testing::TestPartResult::kSkip,        \
             __FILE__, __LINE__,                                                             \
             ::tavrel::testing::SkipsAreFailures()                                            \
                 ? "a skip, which TAVREL_NO_SKIP=1 makes a failure"                          \
                 : "") = ::testing::Message()

#define TAVREL_SKIP_PLATFORM()                                                          \
  return ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, __FILE__, \
                                           __LINE__, ::tavrel::testing::kPlatformSkip) = \
             ::testing::Message()

// A peer the tests start as a Linux process (a Python server, Dovecot): the
// Windows build's test programs, under Wine, cannot start one, which is their
// platform; on Linux a peer that does not start is a skip CI must not take.
#ifdef _WIN32
#define TAVREL_SKIP_WITHOUT_PEER() TAVREL_SKIP_PLATFORM()
#else
#define TAVREL_SKIP_WITHOUT_PEER() TAVREL_SKIP()
#endif
