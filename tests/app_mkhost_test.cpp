// The sample-host writer: what it writes, what it refuses, and that a
// host's own list files are never written over by accident.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/ptyrun.h"

namespace {

using namespace testing_support;

// Runs mkhost with args, the words of a line, in exactly a plain
// environment.
headlessrun mkhost(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream words(line);
  for (std::string w; words >> w;) args.push_back(w);
  return runheadless(args, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, "", {.program = MKHOST_BIN});
}

TEST(Mkhost, WritesTheCountsGiven) {
  tempdir host;
  const headlessrun r = mkhost(host.path + "/new 7 3");
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(readfile(host / "new/FAREAS.DAT"), hostwriter::fareafile(hostwriter::samplefareas(7)));
  EXPECT_EQ(readfile(host / "new/MAREAS.DAT"), hostwriter::mareafile(hostwriter::samplemareas(3)));
}

TEST(Mkhost, LeavesAHostsListFilesAloneUnlessForced) {
  tempdir host;
  for (const char* name : {"FAREAS.DAT", "mareas.dat"}) {
    SCOPED_TRACE(name);
    tempdir dir;
    writefile(dir / name, "the host's own list");
    const headlessrun r = mkhost(dir.path + " 5 5");
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find(std::string(name) + " exists; nothing written (mkhost --force writes over it)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readfile(dir / name), "the host's own list");
    EXPECT_EQ(dirnames(dir.path).size(), 1u);
  }
  writefile(host / "FAREAS.DAT", "old");
  const headlessrun forced = mkhost("--force " + host.path + " 4 2");
  ASSERT_EQ(forced.code(), 0) << forced.err;
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), hostwriter::fareafile(hostwriter::samplefareas(4)));
}

TEST(Mkhost, RefusesCountsThatAreNoNumberOfAreas) {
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
    const headlessrun r = mkhost(host.path + " " + c.args);
    EXPECT_EQ(r.code(), 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(dirnames(host.path).empty());
  }
  EXPECT_EQ(mkhost("").code(), 2);
}

TEST(Mkhost, AnswersHelp) {
  for (const char* option : {"--help", "-h"}) {
    const headlessrun r = mkhost(option);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.out.rfind("Usage: mkhost [--force] DIR [FILEAREAS [MAILAREAS]]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
