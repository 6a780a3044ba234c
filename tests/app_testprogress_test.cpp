// scripts/testprogress, the quiet face of scripts/test: fed ctest's
// output, it shows a line of progress, then every failed test with the
// output ctest printed behind it, and the count; on a terminal the
// progress is one line rewritten in place.
#include <gtest/gtest.h>

#include <string>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

const std::string script = std::string(PLINTAGO_SOURCE_DIR) + "/scripts/testprogress";

// A run of four tests as ctest prints it with --output-on-failure, -j and
// test names long enough to make ctest's own lines wider than a terminal;
// the second and the fourth fail when fails.
std::string ctestoutput(bool fails) {
  const std::string longname = "Chains/KilledOrder.TheNextRunFindsTheListWholeAndLeavesNothingEvenWhenTheSaveDiesLate/9";
  const std::string dots(300, '.');
  std::string out = "Test project /src/build-test\n";
  for (int k = 1; k <= 4; ++k) out += "      Start  " + std::to_string(k) + ": " + longname + std::to_string(k) + "\n";
  out += "1/4 Test  #1: " + longname + "1 " + dots + "   Passed    0.12 sec\n";
  out += "2/4 Test  #2: " + longname + "2 " + dots + (fails ? "***Failed    0.30 sec\n" : "   Passed    0.30 sec\n");
  if (fails) out += "[ RUN      ] Chains/KilledOrder.x\n/src/tests/app_killed_test.cpp:80: Failure\nExpected: 0\n";
  // A parametrized test's name holds blanks, dots and capitals.
  out += "3/4 Test  #3: app/savefailed.TheBox/fulltmpfs  # GetParam() = 176-byte object <75-00 6A-B9 ... 70-19 "
         "40-E6 (DB-55 00-00 17-00 00-00 0... " + dots + "   Passed    0.20 sec\n";
  out += "4/4 Test  #4: " + longname + "4 " + dots + (fails ? "***Timeout 300.01 sec\n" : "   Passed    0.01 sec\n");
  out += fails ? "\n50% tests passed, 2 tests failed out of 4\n" : "\n100% tests passed, 0 tests failed out of 4\n";
  return out;
}

}  // namespace

TEST(TestProgress, ShowsTheCountAndEveryFailureWithItsOutput) {
  tempdir dir;
  struct {
    bool fails;
    int code;
    std::string said;
  } cases[] = {
      {false, 0, "test: 3/4 run, 0 failed\ntest: 4/4 run, 0 failed\ntest: all 4 tests passed (0 s)\n"},
      {true, 1,
       "test: 3/4 run, 1 failed\ntest: 4/4 run, 2 failed\n"
       "---- failed: Chains/KilledOrder.TheNextRunFindsTheListWholeAndLeavesNothingEvenWhenTheSaveDiesLate/92 (Failed)\n"
       "[ RUN      ] Chains/KilledOrder.x\n/src/tests/app_killed_test.cpp:80: Failure\nExpected: 0\n"
       "---- failed: Chains/KilledOrder.TheNextRunFindsTheListWholeAndLeavesNothingEvenWhenTheSaveDiesLate/94 (Timeout)\n"
       "\n"
       "test: 2 of 4 tests failed (0 s)\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.fails ? "a failure" : "all passed");
    writefile(dir / "ctest", ctestoutput(c.fails));
    int status = -1;
    // Not a terminal: a progress line at every tenth of the tests (of
    // four: at each of them).
    const std::string said = runshell("'" + script + "' < '" + dir / "ctest" + "'", &status);
    EXPECT_EQ(status, c.code);
    const std::string progress = c.fails ? "test: 1/4 run, 0 failed\ntest: 2/4 run, 1 failed\n"
                                         : "test: 1/4 run, 0 failed\ntest: 2/4 run, 0 failed\n";
    EXPECT_EQ(said, progress + c.said);
  }
  // ctest that ran nothing: its own words.
  writefile(dir / "ctest", "No tests were found!!!\n");
  int status = -1;
  EXPECT_EQ(runshell("'" + script + "' < '" + dir / "ctest" + "'", &status), "No tests were found!!!\n");
  EXPECT_EQ(status, 1);
}

TEST(TestProgress, OnATerminalTheProgressIsOneLineRewrittenInPlace) {
  tempdir dir;
  writefile(dir / "ctest", ctestoutput(true));
  ptyprog p({"/bin/sh", "-c", "exec '" + script + "' < '" + dir / "ctest" + "'"}, {"PATH=/usr/bin:/bin", "TERM=xterm"},
            80, 25);
  ASSERT_TRUE(p.waitexit() >= 0);
  // The progress line is gone; what stays is the failures and the count,
  // no line of it wider than the terminal but the test's own output.
  EXPECT_EQ(p.screen().rowtext(1).rfind("---- failed: Chains/KilledOrder.", 0), 0u) << p.screen().dump();
  EXPECT_EQ(p.output().find("test: 1/4 run"), p.output().rfind("test: 1/4 run"));
  EXPECT_NE(p.output().find("\rtest: 4/4 run, 2 failed\x1b[K\r\x1b[K"), std::string::npos) << p.output();
  EXPECT_NE(p.screen().dump().find("test: 2 of 4 tests failed"), std::string::npos) << p.screen().dump();
}
