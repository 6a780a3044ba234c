// The sample-host writer: what it writes, what it refuses, and that a
// host's own list files are never written over by accident.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "hostwriter.h"
#include "support/ptyrun.h"

namespace {

using namespace testing_support;

struct ran {
  int code;
  std::string out, err;
};

// Runs mkhost with args (a shell line), its stdout and stderr kept.
ran mkhost(const tempdir& scratch, const std::string& args) {
  // Starts at -1, which matches none of the exit codes the tests expect (0, 1 and 2).
  int status = -1;
  // Kept in scratch, not in the host directory, because the tests count the host's entries and
  // this file would be one more.
  const std::string errfile = scratch / "stderr";
  ran r;
  // args goes to the shell unquoted, so a blank splits arguments and a path holding one would
  // break apart.
  r.out = runshell(std::string(MKHOST_BIN) + " " + args + " 2>" + errfile, &status);
  r.code = status;
  r.err = readfile(errfile);
  return r;
}

TEST(Mkhost, WritesTheCountsGiven) {
  tempdir scratch, host;
  // The test does not make "new" itself, so mkhost has to create the directory.
  const ran r = mkhost(scratch, host.path + "/new 7 3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readfile(host / "new/FAREAS.DAT"), hostwriter::fareafile(hostwriter::samplefareas(7)));
  EXPECT_EQ(readfile(host / "new/MAREAS.DAT"), hostwriter::mareafile(hostwriter::samplemareas(3)));
}

TEST(Mkhost, LeavesAHostsListFilesAloneUnlessForced) {
  tempdir scratch, host;
  // The lower-case name checks that an existing list is found in either case and reported as it is
  // stored.
  for (const char* name : {"FAREAS.DAT", "mareas.dat"}) {
    SCOPED_TRACE(name);
    tempdir dir;
    writefile(dir / name, "the host's own list");
    const ran r = mkhost(scratch, dir.path + " 5 5");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string(name) + " exists; nothing written (mkhost --force writes over it)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readfile(dir / name), "the host's own list");
    // One entry means the other list was not written either: with only mareas.dat present, a new
    // FAREAS.DAT would make it 2.
    EXPECT_EQ(dirnames(dir.path).size(), 1u);
  }
  writefile(host / "FAREAS.DAT", "old");
  const ran forced = mkhost(scratch, "--force " + host.path + " 4 2");
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), hostwriter::fareafile(hostwriter::samplefareas(4)));
}

TEST(Mkhost, RefusesCountsThatAreNoNumberOfAreas) {
  tempdir scratch;
  struct { const char* args; const char* says; } cases[] = {
      {"3k", "FILEAREAS must be a number from 0 to 15000, not \"3k\""},
      {"10 -5", "MAILAREAS must be a number from 0 to 15000, not \"-5\""},
      {"--fast 10", "unknown option \"--fast\""},
      {"15001", "FILEAREAS must be a number from 0 to 15000, not \"15001\""},
      {"10 x", "MAILAREAS must be a number from 0 to 15000, not \"x\""},
      {"1 2 3", "unexpected argument \"3\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args);
    tempdir host;
    const ran r = mkhost(scratch, host.path + " " + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // In "10 x" the first count is valid, so an empty directory shows that both are checked before
    // anything is written.
    EXPECT_TRUE(dirnames(host.path).empty());
  }
  EXPECT_EQ(mkhost(scratch, "").code, 2);
}

TEST(Mkhost, AnswersHelp) {
  tempdir scratch;
  for (const char* option : {"--help", "-h"}) {
    const ran r = mkhost(scratch, option);
    EXPECT_EQ(r.code, 0);
    // Searching backwards from position 0 can match only at the very start, so 0 means the output
    // begins with this line.
    EXPECT_EQ(r.out.rfind("Usage: mkhost [--force] DIR [FILEAREAS [MAILAREAS]]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
