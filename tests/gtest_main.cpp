// The test programs' main: GoogleTest's own, and under TAVREL_NO_SKIP=1 a
// skip that does not say it is for another platform or build fails the run,
// so a plain GTEST_SKIP cannot pass CI either.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "skip.h"

namespace {

class UnexplainedSkips final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (!part.skipped()) continue;
      const std::string message = part.message();
      if (message.rfind(tavrel::testing::kPlatformSkip, 0) == 0) continue;
      std::fprintf(stderr, "%s:%d: %s.%s skipped, which TAVREL_NO_SKIP=1 makes a failure: %s\n",
                   part.file_name() ? part.file_name() : "?", part.line_number(),
                   test.test_suite_name(), test.name(), message.c_str());
      ++count;
    }
  }
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  UnexplainedSkips* skips = nullptr;
  if (tavrel::testing::SkipsAreFailures()) {
    skips = new UnexplainedSkips;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
  }
  const int result = RUN_ALL_TESTS();
  if (skips && skips->count > 0) return 1;
  return result;
}
