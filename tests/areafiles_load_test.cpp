// Loading a list file into a list: the fields of both record layouts, the
// number of areas a file size gives, the file's bytes held whole, paths
// formed from bbsdir, and a load that leaves the file as it found it.
#include <sys/time.h>

#include <cstring>

#include "areafiles_harness.h"

namespace {

using namespace aftest;
using hostwriter::area;

std::string nameof(const plintago::arealist& l, int i) { return std::string(l.area(i).name.ch, l.area(i).name.len); }
std::string groupof(const plintago::arealist& l, int i) { return std::string(l.area(i).group, 3); }

TEST(ListLoad, FieldsOfBothLayouts) {
  const std::string sixty(60, 'x');
  const std::string long75 = "Seventy-five characters: " + std::string(50, 'L');
  // Names and groups as the host stores them, and what the entries hold.
  struct { area stored; std::string name; std::string group; } rows[] = {
      {{"Sysop uploads", "NEW"}, "Sysop uploads", {'N', 'E', 'W'}},
      {{sixty, "A"}, sixty, {'A', '\0', '\0'}},
      {{long75, "BB"}, long75.substr(0, 60), {'B', 'B', '\0'}},
      {{"", ""}, "", {'\0', '\0', '\0'}},
      {{"\x84\x94\x81 \xcd\xcd\xba", "DDDDD"}, "\x84\x94\x81 \xcd\xcd\xba", {'D', 'D', 'D'}},
      {{std::string(255, 'z'), "\xb0"}, std::string(60, 'z'), {'\xb0', '\0', '\0'}},
  };
  std::vector<area> stored;
  for (auto& r : rows) stored.push_back(r.stored);
  for (auto s : {plintago::fareas, plintago::mareas}) {
    SCOPED_TRACE(listfile(s));
    tempdir dir;
    writefile(dir / listfile(s), listdata(s, stored));
    plintago::arealist list = loadlist(usehost(dir), s);
    ASSERT_EQ(list.areacount(), std::size(rows));
    for (int i = 1; i <= list.areacount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(nameof(list, i), rows[i - 1].name);
      EXPECT_EQ(groupof(list, i), rows[i - 1].group);
      EXPECT_EQ(list.area(i).recno, i);
    }
    EXPECT_EQ(list.bytes.view(), listdata(s, stored));
  }
}

TEST(ListLoad, WholeRecordsOnly) {
  // A trailing part is the start of one more record, cut short.
  struct { plintago::seltype sel; int records; std::size_t extra; } cases[] = {
      {plintago::fareas, 0, 0},     {plintago::fareas, 0, 390}, {plintago::fareas, 1, 0},
      {plintago::fareas, 2, 18},    {plintago::mareas, 1, 0},   {plintago::mareas, 0, 404},
      {plintago::mareas, 3, 404},   {plintago::fareas, 15000, 390}, {plintago::mareas, 15000, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(listfile(c.sel) + " " + std::to_string(c.records) + " records + " + std::to_string(c.extra));
    tempdir dir;
    std::string data = listdata(c.sel, hostwriter::numberedareas(c.records + 1));
    const std::string stored = data.substr(0, static_cast<std::size_t>(c.records) * recsize(c.sel) + c.extra);
    writefile(dir / listfile(c.sel), stored);
    plintago::arealist list = loadlist(usehost(dir), c.sel);
    ASSERT_EQ(list.areacount(), c.records);
    if (c.records > 0) {
      EXPECT_EQ(nameof(list, 1), "Area 1");
      EXPECT_EQ(nameof(list, c.records), "Area " + std::to_string(c.records));
      EXPECT_EQ(list.area(c.records).recno, c.records);
    }
    // The whole file is held, the part behind the last record too.
    EXPECT_EQ(list.bytes.view(), stored);
    EXPECT_EQ(list.trailing(), c.extra);
    EXPECT_EQ(list.movedareas(), 0);
  }
}

TEST(ListLoad, BackslashesInBbsdirAreSeparators) {
  tempdir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  writefile(dir / "sub/FAREAS.DAT", hostwriter::fareafile({{"Right file", "OK"}}));
  // A file whose name holds the backslash must not be the one read.
  writefile(dir / "sub\\FAREAS.DAT", hostwriter::fareafile({{"Wrong file", "NO"}}));
  for (std::string form : {"\\sub\\", "/sub\\", "\\sub/\\", "/./sub\\"}) {
    SCOPED_TRACE(form);
    const plintago::host h = plintago::makehost(dir.path + form);
    EXPECT_EQ(h.bbsdir, dir.path + form);
    plintago::arealist list = loadlist(h, plintago::fareas);
    ASSERT_EQ(list.areacount(), 1);
    EXPECT_EQ(nameof(list, 1), "Right file");
  }
}

std::set<std::string> fdsnow() { return listdir("/proc/self/fd"); }

TEST(ListLoad, LeavesTheFileAsFoundAndClosed) {
  for (auto mode : {plintago::readwrite, plintago::readonly}) {
    SCOPED_TRACE(mode == plintago::readwrite ? "read-write" : "read-only");
    tempdir dir;
    const std::string data = hostwriter::mareafile(hostwriter::samplemareas(40)) + "tail";
    writefile(dir / "MAREAS.DAT", data);
    // An old time stamp, so that any write would show.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes((dir / "MAREAS.DAT").c_str(), old), 0);
    plintago::host h = usehost(dir);
    h.openmode = mode;
    auto before = fdsnow();
    plintago::arealist list = loadlist(h, plintago::mareas);
    EXPECT_EQ(fdsnow(), before);
    EXPECT_EQ(list.areacount(), 40);
    EXPECT_EQ(h.openmode, mode);
    EXPECT_EQ(readfile(dir / "MAREAS.DAT"), data);
    EXPECT_EQ(statof(dir / "MAREAS.DAT").st_mtime, 1000000000);
    EXPECT_EQ(listdir(dir.path), std::set<std::string>{"MAREAS.DAT"});
  }
}

TEST(ListOrder, ANewOrderTakesEveryAreaOnceAndTheBytesStay) {
  // A list of 1000 areas put in orders of every shape: the same, two
  // swapped, a rotation, the reverse, and a shuffle of long and short
  // cycles; the areas must be those of a copy put in place one by one.
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(1000)));
  const plintago::arealist loaded = loadlist(usehost(dir), plintago::fareas);
  std::vector<uint16_t> same(1000), swapped, rotated(1000), reversed(1000), shuffled;
  for (uint16_t i = 0; i < 1000; ++i) {
    same[i] = static_cast<uint16_t>(i + 1);
    rotated[i] = static_cast<uint16_t>((i + 400) % 1000 + 1);
    reversed[i] = static_cast<uint16_t>(1000 - i);
  }
  swapped = same;
  std::swap(swapped[10], swapped[900]);
  shuffled = same;
  uint32_t seed = 12345;
  for (std::size_t i = shuffled.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(shuffled[i - 1], shuffled[(seed >> 8) % i]);
  }
  for (const auto& from : {same, swapped, rotated, reversed, shuffled}) {
    plintago::arealist list = loadlist(usehost(dir), plintago::fareas);
    list.reorder(from);
    ASSERT_EQ(list.areacount(), 1000);
    for (int i = 1; i <= 1000; ++i) {
      const plintago::arearec& want = loaded.area(from[static_cast<std::size_t>(i - 1)]);
      ASSERT_EQ(list.area(i).recno, want.recno) << "area " << i;
      ASSERT_TRUE(plintago::sameentry(list.area(i), want)) << "area " << i;
    }
    EXPECT_TRUE(list.bytes == loaded.bytes.view()) << "the loaded bytes changed";
  }
}

TEST(ListLoad, AnEmptyFileHoldsNoBytesAndALargeOneAllItsBytes) {
  for (int areas : {0, 1, 15000}) {
    SCOPED_TRACE(areas);
    tempdir dir;
    const std::string data = hostwriter::fareafile(hostwriter::samplefareas(areas)) + "tail";
    writefile(dir / "FAREAS.DAT", data);
    plintago::arealist list = loadlist(usehost(dir), plintago::fareas);
    EXPECT_EQ(list.areacount(), areas);
    EXPECT_TRUE(list.bytes == data) << "the bytes held are not the file's";
    // Moved, the bytes go with the list and the list left behind holds none.
    plintago::arealist moved = std::move(list);
    EXPECT_TRUE(moved.bytes == data);
    EXPECT_TRUE(list.bytes.empty());
  }
}

}  // namespace
