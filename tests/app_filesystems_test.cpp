// The program on the file systems a host lives on (support/mounts.h): a
// FUSE FAT, NTFS, sshfs, two bindfs views, overlay, tmpfs, ext2, xfs and
// btrfs. On each, a save from the editor through a pseudo-terminal, then
// --order, --restore --dry-run, --restore, --history, --list --backup N
// and --restore N, with
// the list and the backup checked byte for byte after each, and nothing
// else left in the host directory. One test a file system, so that CTest
// runs them side by side, each mounting its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/editorsteps.h"
#include "support/headless.h"
#include "support/mounts.h"
#include "support/ptyrun.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr int areas = 30;

using ran = headlessrun;

// Runs the program with args on host dir, input on its standard input.
ran run(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "") {
  return runheadless(args, progenv(dir.c_str()), input);
}

std::string positions(const std::vector<int>& order) {
  std::string text;
  for (int p : order) text += std::to_string(p) + "\n";
  return text;
}

class OnFileSystem : public ::testing::TestWithParam<fskind> {};

TEST_P(OnFileSystem, TheEditorsSaveOrderRestoreAndHistoryKeepBothNamesByteForByte) {
  const mountedfs& fs = mountfs(GetParam().name);
  if (fs.cannotrun) GTEST_SKIP() << GetParam().what << ": " << fs.why;
  ASSERT_EQ(fs.why, "") << GetParam().what;
  tempdir dir(fs.dir);
  ASSERT_EQ(dir.path.compare(0, fs.dir.size(), fs.dir), 0) << dir.path;
  const std::string list = dir / "FAREAS.DAT", backup = dir / "FAREAS.BAK";
  const std::string first = hostwriter::fareafile(hostwriter::numberedareas(areas));
  writefile(list, first);
  writefile(dir / "MAREAS.DAT", hostwriter::mareafile(hostwriter::numberedareas(3)));
  // Another owner and mode where the file system keeps them (on the view
  // that refuses chown, given below it); FAT and NTFS show one owner and
  // one mode for every file.
  const std::string owned = GetParam().name == std::string("bindfsnochown")
                                ? fs.backing + dir.path.substr(fs.dir.size()) + "/FAREAS.DAT"
                                : list;
  if (chown(owned.c_str(), 1000, 1000) != 0 || chmod(list.c_str(), 0644) != 0) {
    std::printf("%s: the list keeps the owner or mode the file system shows\n", GetParam().what);
  }
  struct stat loaded {};
  ASSERT_EQ(stat(list.c_str(), &loaded), 0);
  // The list and the backup show the list's mode after every step.
  const auto modeskept = [&] {
    for (const std::string& f : {list, backup}) {
      struct stat st {};
      EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 07777, loaded.st_mode & 07777) << f;
    }
  };
  std::vector<std::string> states = {first};  // the list after each step

  // The editor: area 1 to the end, saved.
  {
    using namespace keys;
    tempdir errs;
    ptyprog p({"/bin/sh", "-c", std::string("exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"},
              progenv(dir.path.c_str()));
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.send(enter);
    ASSERT_NO_FATAL_FAILURE(savefirsttoend(p));
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.sendesc();
    const int status = p.waitexit(15000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readfile(errs / "stderr");
    std::vector<int> order;
    for (int i = 2; i <= areas; ++i) order.push_back(i);
    order.push_back(1);
    states.push_back(inorder(first, 391, order));
    EXPECT_TRUE(same(readfile(list), states.back()));
    EXPECT_TRUE(same(readfile(backup), first));
    modeskept();
  }
  // --order: reversed.
  {
    const ran r = run({"--order", "fareas", "-"}, dir.path, positions(reversed(areas)));
    EXPECT_EQ(r.code(), 0) << r.err;
    states.push_back(inorder(states.back(), 391, reversed(areas)));
    EXPECT_TRUE(same(readfile(list), states.back()));
    EXPECT_TRUE(same(readfile(backup), states[1]));
    modeskept();
  }
  // --restore --dry-run: would be saved, nothing written.
  {
    const ran r = run({"--restore", "fareas", "--dry-run"}, dir.path);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_TRUE(same(readfile(list), states.back()));
    EXPECT_TRUE(same(readfile(backup), states[1]));
    EXPECT_EQ(dirnames(dir / "plintago-history").size(), 2u);
  }
  // --restore: the order before the last save, and the list as it stood
  // the backup.
  {
    const ran r = run({"--restore", "fareas"}, dir.path);
    EXPECT_EQ(r.code(), 0) << r.err;
    states.push_back(states[1]);
    EXPECT_TRUE(same(readfile(list), states[1]));
    EXPECT_TRUE(same(readfile(backup), states[2]));
    modeskept();
  }
  // --history: one generation a save, the newest first.
  {
    const ran r = run({"--history", "fareas"}, dir.path);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out).size(), 3u) << r.out;
  }
  // --list --backup N: generation 3 is the list before the first save.
  {
    const ran listed = run({"--list", "fareas", "--backup", "3"}, dir.path);
    EXPECT_EQ(listed.code(), 0) << listed.err;
    tempdir plain;
    writefile(plain / "FAREAS.DAT", first);
    EXPECT_EQ(listed.out, run({"--list", "fareas"}, plain.path).out);
  }
  // --restore 3: the first order back.
  {
    const ran r = run({"--restore", "fareas", "3"}, dir.path);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_TRUE(same(readfile(list), first));
    EXPECT_TRUE(same(readfile(backup), states[1]));
    modeskept();
  }
  EXPECT_EQ(dirnames(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT", "plintago-history"}));
  EXPECT_EQ(dirnames(dir / "plintago-history").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Matrix, OnFileSystem, ::testing::ValuesIn(filesystems),
                         [](const ::testing::TestParamInfo<fskind>& p) { return std::string(p.param.name); });

}  // namespace
