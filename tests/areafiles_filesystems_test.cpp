// The save on the file systems a host lives on (support/mounts.h): a FUSE
// FAT, NTFS, sshfs, two bindfs views, overlay, tmpfs, ext2, xfs and btrfs.
// On each, three saves of each list in a row leave the new order under the
// list name and the list as loaded under the backup name, byte for byte,
// the trailing part of the first kept in its backup only; the generations
// are the lists before their saves, the oldest beyond the number kept
// gone; the files keep the list's mode as the file system shows it (on a
// view that refuses chown the copies keep their group's bits as well);
// no other name stays; and a list changed since its load is refused with
// both names as they were. A list with another hard link is rewritten in
// place where the file system counts links. One test a file system, so
// that CTest runs them side by side, each mounting its own.
#include <gtest/gtest.h>

#include "areafiles/history.h"
#include "areafiles/recovery.h"
#include "areafiles_harness.h"
#include "support/mounts.h"
#include "support/text.h"

namespace {

using namespace aftest;
using plintago::saveoutcome;

constexpr int areas = 40;

std::vector<int> rotated(int n, int by) {
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back((i + by) % n + 1);
  return order;
}

// Appends bytes to the file path, as the host adds an area.
void append(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The bytes of path as the file system holds them: ntfs-3g gives each
// name of a file a kernel inode of its own, so that pages of one name
// read before another name was written stay in the cache, same size and
// same second, until they are dropped.
std::string fromthefilesystem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  return readfile(path);
}

class OnFileSystem : public ::testing::TestWithParam<fskind> {};

TEST_P(OnFileSystem, SavesKeepBothNamesByteForByteAndAChangedListIsRefused) {
  const mountedfs& fs = mountfs(GetParam().name);
  if (fs.cannotrun) GTEST_SKIP() << GetParam().what << ": " << fs.why;
  ASSERT_EQ(fs.why, "") << GetParam().what;
  for (plintago::seltype sel : {plintago::fareas, plintago::mareas}) {
    SCOPED_TRACE(std::string(GetParam().what) + ", " + listfile(sel));
    tempdir dir(fs.dir);
    ASSERT_EQ(dir.path.compare(0, fs.dir.size(), fs.dir), 0) << dir.path;
    const std::string list = dir / listfile(sel), backup = dir / backupfile(sel);
    const std::string first = listdata(sel, hostwriter::numberedareas(areas)) + "tail";
    writefile(list, first);
    // Another owner and mode where the file system keeps them (on the view
    // that refuses chown, given below it): the files the save makes are to
    // show what the list shows.
    // On the view that refuses chown the owner is given below it.
    const std::string owned = GetParam().name == std::string("bindfsnochown")
                                  ? fs.backing + dir.path.substr(fs.dir.size()) + "/" + listfile(sel)
                                  : list;
    // FAT and NTFS show one owner and one mode for every file: a failure
    // to give them is no failure here.
    if (chown(owned.c_str(), 1000, 1000) != 0 || chmod(list.c_str(), 0644) != 0) {
      std::printf("%s: the list keeps the owner or mode the file system shows\n", GetParam().what);
    }
    // An extended attribute where the file system keeps them: the new
    // list and the backup carry it.
    const bool xattrs = setxattr(list.c_str(), "user.plintago", "kept", 4, 0) == 0;
    const struct stat loaded = statof(list);
    plintago::host h = plintago::makehost(dir.path);
    h.keep = 2;
    std::vector<std::string> before;  // the list before each save
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("save " + std::to_string(k));
      before.push_back(readfile(list));
      plintago::arealist l = loadlist(h, sel);
      arrange(l, rotated(areas, k));
      const saveoutcome out = plintago::saveareas(h, l);
      ASSERT_EQ(out.result, saveoutcome::saved) << out.step << ": " << std::strerror(out.err) << " " << out.why;
      EXPECT_TRUE(same(readfile(list), reordered(before.back(), recsize(sel), rotated(areas, k))));
      EXPECT_TRUE(same(readfile(backup), before.back()));
      EXPECT_EQ(out.historywhy, "");
      ASSERT_NE(out.generation, "");
      EXPECT_TRUE(same(readfile(dir / out.generation), before.back()));
      for (const std::string& made : {list, backup, dir / out.generation}) {
        const struct stat st = statof(made);
        EXPECT_EQ(st.st_mode & 07777, loaded.st_mode & 07777) << made;
      }
      for (const std::string& made : {list, backup}) {
        char value[16] = {};
        if (xattrs) {
          EXPECT_EQ(getxattr(made.c_str(), "user.plintago", value, sizeof value), 4) << made;
          EXPECT_STREQ(value, "kept") << made;
        }
      }
      EXPECT_EQ(statof(list).st_uid, loaded.st_uid);
      EXPECT_EQ(statof(list).st_gid, loaded.st_gid);
      EXPECT_EQ(listdir(dir.path), (std::set<std::string>{listfile(sel), backupfile(sel), "plintago-history"}));
    }
    // The two newest generations, each the list before its save.
    int err = 0;
    const std::vector<plintago::generation> gens = plintago::generationsof(h, sel, err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(gens.size(), 2u);
    EXPECT_TRUE(same(readfile(gens[0].path), before[2]));
    EXPECT_TRUE(same(readfile(gens[1].path), before[1]));
    EXPECT_EQ(listdir(dir / "plintago-history"), (std::set<std::string>{gens[0].name, gens[1].name}));

    // The host adds an area after the load: refused, nothing written.
    plintago::arealist l = loadlist(h, sel);
    arrange(l, rotated(areas, 7));
    const std::string grown = readfile(list) + readfile(list).substr(0, recsize(sel));
    const std::string bak = readfile(backup);
    append(list, grown.substr(grown.size() - recsize(sel)));
    const saveoutcome out = plintago::saveareas(h, l);
    EXPECT_EQ(out.result, saveoutcome::refused) << out.step << out.why;
    EXPECT_TRUE(same(readfile(list), grown));
    EXPECT_TRUE(same(readfile(backup), bak));
    EXPECT_EQ(plintago::generationsof(h, sel, err).size(), 2u);
  }
}

TEST_P(OnFileSystem, AListWithAnotherLinkIsRewrittenInPlace) {
  // Where the file system has hard links: a list with a second name is
  // rewritten in place, so that both names hold the new order; the backup
  // is a copy of the list as loaded, and no mark stays.
  const mountedfs& fs = mountfs(GetParam().name);
  if (fs.cannotrun) GTEST_SKIP() << GetParam().what << ": " << fs.why;
  ASSERT_EQ(fs.why, "") << GetParam().what;
  tempdir dir(fs.dir);
  const std::string list = dir / "FAREAS.DAT", other = dir / "AREAS.LNK";
  const std::string first = listdata(plintago::fareas, hostwriter::numberedareas(areas)) + "tail";
  writefile(list, first);
  if (link(list.c_str(), other.c_str()) != 0) {
    std::printf("%s has no hard links (%s): a list has no other name there\n", GetParam().what, std::strerror(errno));
    return;
  }
  // sshfs shows every file with one link (the protocol carries no count):
  // the save cannot know of the other name, takes the rename route, and
  // the other name keeps the list as loaded.
  const bool counted = statof(list).st_nlink == 2;
  if (!counted) std::printf("%s counts no links: the other name keeps the list as loaded\n", GetParam().what);
  plintago::host h = plintago::makehost(dir.path);
  h.keep = 2;
  std::string before = first;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("save " + std::to_string(k));
    plintago::arealist l = loadlist(h, plintago::fareas);
    arrange(l, rotated(areas, k));
    const saveoutcome out = plintago::saveareas(h, l);
    ASSERT_EQ(out.result, saveoutcome::saved) << out.step << ": " << std::strerror(out.err) << " " << out.why;
    EXPECT_EQ(out.inplace, counted);
    const std::string now = reordered(before, 391, rotated(areas, k));
    EXPECT_TRUE(same(readfile(list), now));
    EXPECT_TRUE(same(fromthefilesystem(other), counted ? now : first));
    EXPECT_TRUE(same(readfile(dir / "FAREAS.BAK"), before));
    EXPECT_TRUE(same(readfile(dir / out.generation), before));
    EXPECT_EQ(listdir(dir.path), (std::set<std::string>{"AREAS.LNK", "FAREAS.BAK", "FAREAS.DAT", "plintago-history"}));
    before = now;
  }
  // The next load finds nothing to put right.
  const plintago::recovery r = plintago::recoverhost(h, true);
  EXPECT_FALSE(r.anything());
  EXPECT_EQ(r.err, 0);
}

TEST(OnOverlay, AListOfTheLowerLayerIsSavedAndTheLayerKeptAsItWas) {
  // The host's files in the lower layer (an image's, say): the save's
  // links and renames copy them up; the lower layer keeps its bytes.
  const mountedfs& fs = mountfs("overlay");
  if (fs.cannotrun) GTEST_SKIP() << "overlay: " << fs.why;
  ASSERT_EQ(fs.why, "");
  const std::string first = listdata(plintago::fareas, hostwriter::numberedareas(areas));
  const std::string older = listdata(plintago::fareas, hostwriter::numberedareas(3));
  ASSERT_EQ(mkdir((fs.backing + "/lowerhost").c_str(), 0755), 0);
  writefile(fs.backing + "/lowerhost/FAREAS.DAT", first);
  writefile(fs.backing + "/lowerhost/FAREAS.BAK", older);
  const std::string dir = fs.dir + "/lowerhost";
  plintago::host h = plintago::makehost(dir);
  h.keep = 20;
  std::string before = first;
  for (int k = 1; k <= 2; ++k) {
    plintago::arealist l = loadlist(h, plintago::fareas);
    arrange(l, rotated(areas, k));
    const saveoutcome out = plintago::saveareas(h, l);
    ASSERT_EQ(out.result, saveoutcome::saved) << out.step << ": " << std::strerror(out.err) << " " << out.why;
    EXPECT_TRUE(same(readfile(dir + "/FAREAS.DAT"), reordered(before, 391, rotated(areas, k))));
    EXPECT_TRUE(same(readfile(dir + "/FAREAS.BAK"), before));
    EXPECT_TRUE(same(readfile(dir + "/" + out.generation), before));
    before = readfile(dir + "/FAREAS.DAT");
  }
  EXPECT_TRUE(same(readfile(fs.backing + "/lowerhost/FAREAS.DAT"), first));
  EXPECT_TRUE(same(readfile(fs.backing + "/lowerhost/FAREAS.BAK"), older));
  EXPECT_EQ(listdir(dir), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "plintago-history"}));
}

INSTANTIATE_TEST_SUITE_P(Matrix, OnFileSystem, ::testing::ValuesIn(filesystems),
                         [](const ::testing::TestParamInfo<fskind>& p) { return std::string(p.param.name); });

}  // namespace
