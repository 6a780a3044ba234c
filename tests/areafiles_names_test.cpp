// The host's file names in any case, as the host matches them: a list or a
// backup under a lower-case or mixed-case name is found, keeps its name
// through saves, and an exact upper-case name comes first; two names that
// differ only in case and no exact one count as missing.
#include "areafiles_harness.h"

namespace {

using namespace aftest;

// The name hostfile finds for want in a directory holding names (each a
// small file), or "" when it gives the exact name of a file not there.
std::string found(const std::vector<std::string>& names, const std::string& want) {
  tempdir dir;
  for (auto& n : names) writefile(dir / n, n);
  std::string sys = usehost(dir).file(want);
  std::string prefix = dir.path + "/";
  EXPECT_EQ(sys.rfind(prefix, 0), 0u) << sys;
  std::string name = sys.substr(prefix.size());
  return std::find(names.begin(), names.end(), name) == names.end() ? "" : name;
}

TEST(HostNames, FoundWithoutRegardToCase) {
  struct { std::vector<std::string> names; std::string want, found; } cases[] = {
      {{"FAREAS.DAT"}, "FAREAS.DAT", "FAREAS.DAT"},
      {{"fareas.dat"}, "FAREAS.DAT", "fareas.dat"},
      {{"Fareas.Dat"}, "FAREAS.DAT", "Fareas.Dat"},
      {{"fareas.dat", "FAREAS.DAT"}, "FAREAS.DAT", "FAREAS.DAT"},
      {{"fareas.dat", "Fareas.dat"}, "FAREAS.DAT", ""},
      {{"fareas.dat", "Fareas.dat", "FAREAS.DAT"}, "FAREAS.DAT", "FAREAS.DAT"},
      {{"mareas.bak", "fareas.bak"}, "MAREAS.BAK", "mareas.bak"},
      {{"fareas.da", "fareas.dat.old", "xfareas.dat"}, "FAREAS.DAT", ""},
      // Only ASCII letters fold: no other byte stands for a letter.
      {{"f\xc3\x81reas.dat", "FAREAS_DAT", "FAREAS.DA\xd4"}, "FAREAS.DAT", ""},
      {{}, "MAREAS.DAT", ""},
  };
  for (auto& c : cases) {
    std::string all;
    for (auto& n : c.names) all += n + " ";
    SCOPED_TRACE(all + "-> " + c.want);
    EXPECT_EQ(found(c.names, c.want), c.found);
  }
}

TEST(HostNames, TheHostOfAConcordValue) {
  const std::string long255 = "/srv/" + std::string(250, 'b');
  struct { std::string concord, bbsdir, dir; } cases[] = {
      {"/srv/bbs", "/srv/bbs\\", "/srv/bbs"},
      {"/srv/bbs\\", "/srv/bbs\\", "/srv/bbs"},
      {"\\srv\\bbs", "\\srv\\bbs\\", "/srv/bbs"},
      {"bbs", "bbs\\", "bbs"},
      {"/", "/\\", "/"},
      {"\\", "\\", "/"},
      // 255 characters leave no room for the backslash: the host's files
      // stand right behind the value, in the directory of its last part.
      {long255, long255, "/srv"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.concord);
    const plintago::host h = plintago::makehost(c.concord);
    EXPECT_EQ(h.bbsdir, c.bbsdir);
    EXPECT_EQ(h.dir, c.dir);
    EXPECT_EQ(h.shown("FAREAS.DAT"), c.bbsdir + "FAREAS.DAT");
    EXPECT_EQ(h.openmode, plintago::readwrite);
  }
}

TEST(HostNames, ADirectoryOfAnyCaseIsFoundToo) {
  tempdir dir;
  ASSERT_EQ(mkdir((dir / "fareas.bak").c_str(), 0755), 0);
  EXPECT_EQ(usehost(dir).file("FAREAS.BAK"), dir.path + "/fareas.bak");
  // A directory that cannot be read gives the exact name.
  EXPECT_EQ(plintago::makehost(dir.path + "\\missing\\").file("FAREAS.BAK"), dir.path + "/missing/FAREAS.BAK");
}

// Loads the list of s from dir, moves the areas by order and saves.
void saveorder(const tempdir& dir, plintago::seltype s, const std::vector<int>& order) {
  plintago::host h = usehost(dir);
  plintago::arealist list = loadlist(h, s);
  ASSERT_EQ(list.areacount(), order.size());
  arrange(list, order);
  EXPECT_EQ(save(h, list).result, plintago::saveoutcome::saved);
}

TEST(HostNames, EachFileKeepsTheNameItHas) {
  const std::string file = hostwriter::fareafile(hostwriter::samplefareas(4));
  const std::string mail = hostwriter::mareafile(hostwriter::samplemareas(3));
  struct {
    const char* what;
    plintago::seltype sel;
    std::string list, backup;  // the names in the directory; backup "" when none
    std::string newbackup;     // the backup's name after the save
  } cases[] = {
      {"lower-case list, no backup", plintago::fareas, "fareas.dat", "", "FAREAS.BAK"},
      {"mixed-case list, lower-case backup", plintago::mareas, "Mareas.Dat", "mareas.bak", "mareas.bak"},
      {"upper-case list, mixed-case backup", plintago::fareas, "FAREAS.DAT", "FAreas.bak", "FAreas.bak"},
      {"lower-case list, upper-case backup", plintago::mareas, "mareas.dat", "MAREAS.BAK", "MAREAS.BAK"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    const std::string& data = c.sel == plintago::fareas ? file : mail;
    const std::size_t size = recsize(c.sel);
    writefile(dir / c.list, data);
    if (!c.backup.empty()) writefile(dir / c.backup, "an older backup");
    const std::vector<int> first = c.sel == plintago::fareas ? std::vector<int>{4, 3, 2, 1} : std::vector<int>{3, 1, 2};
    saveorder(dir, c.sel, first);
    const std::string once = reordered(data, size, first);
    EXPECT_EQ(readfile(dir / c.list), once);
    EXPECT_EQ(readfile(dir / c.newbackup), data);
    EXPECT_EQ(listdir(dir.path), (std::set<std::string>{c.list, c.newbackup}));
    // A second save finds both names again: the backup is replaced under
    // its own name.
    const std::vector<int> second = c.sel == plintago::fareas ? std::vector<int>{2, 1, 3, 4} : std::vector<int>{1, 3, 2};
    saveorder(dir, c.sel, second);
    EXPECT_EQ(readfile(dir / c.list), reordered(once, size, second));
    EXPECT_EQ(readfile(dir / c.newbackup), once);
    EXPECT_EQ(listdir(dir.path), (std::set<std::string>{c.list, c.newbackup}));
  }
}

TEST(HostNames, TheExactNameComesFirst) {
  // Beside an upper-case list and backup, their lower-case namesakes are
  // other files and stay as they are.
  tempdir dir;
  const std::string data = hostwriter::fareafile(hostwriter::samplefareas(3));
  const std::string other = hostwriter::fareafile(hostwriter::samplefareas(5));
  writefile(dir / "FAREAS.DAT", data);
  writefile(dir / "fareas.dat", other);
  writefile(dir / "FAREAS.BAK", "an older backup");
  writefile(dir / "fareas.bak", "another file");
  saveorder(dir, plintago::fareas, {3, 2, 1});
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(data, 391, {3, 2, 1}));
  EXPECT_EQ(readfile(dir / "FAREAS.BAK"), data);
  EXPECT_EQ(readfile(dir / "fareas.dat"), other);
  EXPECT_EQ(readfile(dir / "fareas.bak"), "another file");
  EXPECT_EQ(listdir(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "fareas.bak", "fareas.dat"}));
}

TEST(HostNames, BackupsThatDifferOnlyInCaseAreLeftAlone) {
  tempdir dir;
  const std::string data = hostwriter::mareafile(hostwriter::samplemareas(2));
  writefile(dir / "mareas.dat", data);
  writefile(dir / "mareas.bak", "one");
  writefile(dir / "Mareas.Bak", "two");
  saveorder(dir, plintago::mareas, {2, 1});
  EXPECT_EQ(readfile(dir / "mareas.dat"), reordered(data, 405, {2, 1}));
  EXPECT_EQ(readfile(dir / "MAREAS.BAK"), data);
  EXPECT_EQ(readfile(dir / "mareas.bak"), "one");
  EXPECT_EQ(readfile(dir / "Mareas.Bak"), "two");
}

TEST(HostNames, ListsThatDifferOnlyInCaseCountAsMissing) {
  tempdir dir;
  writefile(dir / "fareas.dat", hostwriter::fareafile(hostwriter::samplefareas(2)));
  writefile(dir / "Fareas.dat", hostwriter::fareafile(hostwriter::samplefareas(3)));
  const std::set<std::string> before = listdir(dir.path);
  const plintago::host h = usehost(dir);
  plintago::arealist list;
  const plintago::loadresult r = plintago::loadareas(h, plintago::fareas, list);
  // The messages name the file as the host writes it.
  const std::string path = h.bbsdir + "FAREAS.DAT";
  EXPECT_EQ(r.result, plintago::loadresult::cannotload);
  EXPECT_EQ(r.tail, "");
  EXPECT_EQ(r.why, "cannot load " + path +
                       ": no file of exactly that name, and 2 names match it ignoring case (Fareas.dat, fareas.dat)");
  EXPECT_TRUE(list.areas.empty());
  EXPECT_EQ(listdir(dir.path), before);
}

TEST(HostNames, MessagesShowTheNamesAsTheHostWritesThem) {
  // A lower-case list whose lower-case backup is a directory: the save
  // stops at the backup, and the record of the failure names it in upper
  // case.
  tempdir dir;
  const std::string data = hostwriter::fareafile(hostwriter::samplefareas(3));
  writefile(dir / "fareas.dat", data);
  ASSERT_EQ(mkdir((dir / "fareas.bak").c_str(), 0755), 0);
  plintago::host h = usehost(dir);
  plintago::arealist list = loadlist(h, plintago::fareas);
  arrange(list, {3, 2, 1});
  const plintago::saveoutcome o = save(h, list);
  EXPECT_EQ(o.result, plintago::saveoutcome::failed);
  EXPECT_TRUE(o.asbefore);
  EXPECT_EQ(o.err, EISDIR);
  EXPECT_EQ(o.step, "replacing the backup " + h.bbsdir + "FAREAS.BAK");
  EXPECT_EQ(o.file, h.bbsdir + "FAREAS.BAK");
  // The backup's name as the host holds it.
  EXPECT_EQ(o.backup, "fareas.bak");
  EXPECT_EQ(readfile(dir / "fareas.dat"), data);
  EXPECT_EQ(listdir(dir.path), (std::set<std::string>{"fareas.bak", "fareas.dat"}));
}

}  // namespace
