// Everything the list file is, kept by a save of the editor, of --order
// and of --restore, on real host files: who may read it (a default ACL of
// the host directory gives the new list nothing the loaded one had not),
// its owner, group and other links (written in place where a new file
// could not keep them), every byte (a partial record appended is seen),
// its permissions (a list that cannot be written is refused at every
// load); a list that is the backup's file, a CONCORD longer than a host
// directory's name; and what stderr says: the system's paths, no control
// byte, another plintago's lock, a dry run that only reads.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/editorsteps.h"
#include "support/headless.h"
#include "support/leftovers.h"
#include "support/ptyrun.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr uid_t nobody = 65534;
constexpr uid_t other = 1001;  // a user and group that nobody is not, by number

bool runasroot() { return geteuid() == 0; }

// The two layouts, as the command line and the files name them.
struct layout {
  const char* list;    // "fareas"
  const char* file;    // "FAREAS.DAT"
  const char* backup;  // "FAREAS.BAK"
  std::size_t size;
  int areas;           // in the host directories of these tests
};
const layout layouts[] = {{"fareas", "FAREAS.DAT", "FAREAS.BAK", 391, 9}, {"mareas", "MAREAS.DAT", "MAREAS.BAK", 405, 7}};

std::string listdata(const layout& l) {
  return l.size == 391 ? hostwriter::fareafile(hostwriter::samplefareas(l.areas))
                       : hostwriter::mareafile(hostwriter::samplemareas(l.areas));
}

std::vector<int> firsttoend(int n) {
  std::vector<int> v;
  for (int k = 2; k <= n; ++k) v.push_back(k);
  v.push_back(1);
  return v;
}

// The order file of --order that reverses a list of n areas.
std::string reversal(int n) {
  std::string text;
  for (int k = n; k >= 1; --k) text += std::to_string(k) + "\n";
  return text;
}

mode_t modeof(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

struct stat statof(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The program's environment on host dir: no generations, so that the
// host directory holds the list files alone.
std::vector<std::string> hostenv(const std::string& dir) {
  std::vector<std::string> env = progenv(dir.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  return env;
}

// A run as nobody (through setpriv) when asuser, otherwise as this
// process's user.
headlessopts asnobody(bool asuser = true) {
  return {.as = asuser ? std::optional<runas>(nobodyuser) : std::nullopt};
}
// The same before a shell's command line.
std::string asnobodyline() {
  std::string line;
  for (const std::string& word : setpriv(nobodyuser)) line += word + " ";
  return line;
}

// The editor on dir behind prefix (a command line that runs it), its
// stderr in a file: the list of l opened, area 1 moved to the end, saved,
// any box closed, and the program left. The screen after the save (or
// after the list was not loaded), stderr, and how it ended.
struct editorrun {
  std::string screen, err;
  int status = -1;
};
editorrun editorsave(const std::string& dir, const layout& l, const std::string& prefix = "") {
  using namespace keys;
  tempdir errs;
  chmod(errs.path.c_str(), 0777);
  ptyprog p({"/bin/sh", "-c", "exec " + prefix + PLINTAGO_BIN + " 2>" + errs / "stderr"}, hostenv(dir));
  editorrun r;
  auto ended = [&] {
    r.status = p.waitexit(8000);
    r.err = readfile(errs / "stderr");
    if (r.screen.empty()) r.screen = p.screen().dump();
    return r;
  };
  if (!p.waitfor(menushown)) return ended();
  p.send(&l == &layouts[1] ? down + enter : enter);
  if (!p.waitfortext("Group Name", 5000)) return ended();
  p.send(enter + f9);
  p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; });
  p.sendesc();
  p.waitfortext("Save changes [Y/n]");
  p.send(enter);
  p.waitfor([](const vtscreen& s) { return menushown(s) || s.text(43, 13, 11) == "Press Enter"; });
  p.settle(100);
  r.screen = p.screen().dump();
  if (!menushown(p.screen())) {
    p.send("x");
    p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; });
    p.sendesc();
    p.waitfortext("Save changes [Y/n]");
    p.send("n");
  }
  p.waitfor(menushown);
  p.sendesc();
  return ended();
}

// A host directory with both lists, written by whoever runs the tests.
struct hostdir {
  tempdir dir;
  hostdir() {
    for (const layout& l : layouts) writefile(dir / l.file, listdata(l));
  }
  std::string operator/(const std::string& n) const { return dir / n; }
  std::set<std::string> names() const { return dirnames(dir.path); }
};

enum saveway { byeditor, byorder, byrestore };
const char* wayname(saveway w) { return w == byeditor ? "the editor" : w == byorder ? "--order" : "--restore"; }

// Saves the list of l in h a way, as nobody with asuser: the editor moves
// area 1 to the end, --order reverses the list, --restore takes the order
// of a backup written for it (the list reversed). The order the list then
// has, and stderr.
std::pair<std::vector<int>, std::string> saveby(saveway way, const hostdir& h, const layout& l, bool asuser = false) {
  if (way == byeditor) {
    editorrun r = editorsave(h.dir.path, l, asuser ? asnobodyline() : "");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.screen << r.err;
    return {firsttoend(l.areas), r.err};
  }
  if (way == byrestore) {
    const std::string now = readfile(h / l.file);
    writefile(h / l.backup, inorder(now, l.size, reversed(l.areas)));
    if (asuser) lchown((h / l.backup).c_str(), nobody, nobody);
  }
  const headlessopts opts = asnobody(asuser);
  headlessrun r = way == byorder ? runheadless({"--order", l.list, "-"}, hostenv(h.dir.path), reversal(l.areas), opts)
                                 : runheadless({"--restore", l.list}, hostenv(h.dir.path), "", opts);
  EXPECT_EQ(r.code(), 0) << r.err;
  return {reversed(l.areas), r.err};
}

// The ACL of path as getfacl shows it, without its header.
std::string aclof(const std::string& path) { return runshell("getfacl --omit-header --absolute-names '" + path + "'"); }

bool readableby(uid_t uid, const std::string& path) {
  return runheadless({path}, {}, "", {.program = "/bin/cat", .as = runas{uid, uid, {}}}).code() == 0;
}

TEST(Keeping, ADefaultAclOfTheHostDirectoryGivesTheNewListNothing) {
  // A list of root's that nobody may read, in a directory whose default
  // ACL would give nobody everything: after each way of saving, the list
  // is as closed as before, its ACL as before.
  if (!runasroot() || access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs root, setfacl and getfacl";
  for (const layout& l : layouts)
    for (saveway way : {byeditor, byorder, byrestore}) {
      SCOPED_TRACE(std::string(l.list) + " by " + wayname(way));
      hostdir h;
      ASSERT_EQ(chmod((h / l.file).c_str(), 0640), 0);
      int status = -1;
      runshell("setfacl -d -m u:65534:rwx '" + h.dir.path + "'", &status);
      if (status != 0) GTEST_SKIP() << "this file system takes no default ACL";
      const std::string before = aclof(h / l.file);
      ASSERT_FALSE(readableby(nobody, h / l.file));
      const std::string loaded = readfile(h / l.file);
      auto [order, err] = saveby(way, h, l);
      EXPECT_EQ(readfile(h / l.file), inorder(loaded, l.size, order)) << err;
      EXPECT_EQ(aclof(h / l.file), before);
      EXPECT_EQ(modeof(h / l.file), 0640u);
      EXPECT_FALSE(readableby(nobody, h / l.file)) << "nobody can read the new list";
    }
}

TEST(Keeping, TheBackupCopyOfALinkedListGetsTheListsAclOnly) {
  // The list a symbolic link to a file on another file system: the backup
  // is a copy, made in the host directory, whose default ACL it must not
  // take; the new list beside the link's file keeps that file's ACL.
  if (!runasroot() || access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs root, setfacl and getfacl";
  tempdir elsewhere("/dev/shm");
  hostdir h;
  const layout& l = layouts[0];
  const std::string target = elsewhere / "fareas.dat";
  writefile(target, readfile(h / l.file));
  ASSERT_EQ(unlink((h / l.file).c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (h / l.file).c_str()), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  int status = -1;
  runshell("setfacl -d -m u:65534:rwx '" + h.dir.path + "'", &status);
  if (status != 0) GTEST_SKIP() << "this file system takes no default ACL";
  if (statof(elsewhere.path).st_dev == statof(h.dir.path).st_dev) GTEST_SKIP() << "/dev/shm is no other file system";
  const std::string loaded = readfile(target);
  const std::string before = aclof(target);
  headlessrun r = runheadless({"--order", "fareas", "-"}, hostenv(h.dir.path), reversal(l.areas));
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(readfile(target), inorder(loaded, l.size, reversed(l.areas)));
  EXPECT_EQ(readfile(h / l.backup), loaded);
  EXPECT_EQ(aclof(target), before);
  EXPECT_EQ(aclof(h / l.backup), before);
  EXPECT_EQ(modeof(h / l.backup), 0640u);
  EXPECT_FALSE(readableby(nobody, h / l.backup)) << "nobody can read the backup";
}

TEST(Keeping, AListOfAGroupOrOwnerTheUserCannotGiveIsRewrittenInPlace) {
  // Saved by nobody: its own list of a group it is not in, and another
  // user's list of nobody's group. The list keeps its owner, group, mode
  // and inode; the backup is the whole list as loaded; the line after
  // the save names the route.
  if (!runasroot() || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  struct { const char* what; uid_t owner; gid_t group; } cases[] = {
      {"nobody's list of another group", nobody, other},
      {"another user's list of nobody's group", other, nobody},
  };
  for (auto& c : cases)
    for (const layout& l : layouts)
      for (saveway way : {byeditor, byorder, byrestore}) {
        SCOPED_TRACE(std::string(c.what) + ", " + l.list + " by " + wayname(way));
        hostdir h;
        const std::string tail = "a part of a record";
        writefile(h / l.file, listdata(l) + tail);
        ASSERT_EQ(chown(h.dir.path.c_str(), nobody, nobody), 0);
        for (const std::string& n : h.names()) ASSERT_EQ(lchown((h / n).c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown((h / l.file).c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod((h / l.file).c_str(), 0660), 0);
        const struct stat before = statof(h / l.file);
        const std::string loaded = readfile(h / l.file);
        auto [order, err] = saveby(way, h, l, true);
        const struct stat after = statof(h / l.file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(readfile(h / l.file), inorder(loaded, l.size, order));
        EXPECT_EQ(readfile(h / l.backup), loaded);
        EXPECT_NE(err.find(std::string(l.file) + " was written in place: its owner, group and links are kept"), std::string::npos)
            << err;
        std::set<std::string> want = {"FAREAS.DAT", "MAREAS.DAT", l.backup};
        EXPECT_EQ(h.names(), want);
      }
}

TEST(Keeping, AListWithASecondLinkKeepsItAndBothNamesHoldTheNewOrder) {
  for (saveway way : {byeditor, byorder}) {
    SCOPED_TRACE(wayname(way));
    hostdir h;
    tempdir elsewhere;
    const layout& l = layouts[0];
    ASSERT_EQ(link((h / l.file).c_str(), (elsewhere / "areas").c_str()), 0);
    const struct stat before = statof(h / l.file);
    const std::string loaded = readfile(h / l.file);
    auto [order, err] = saveby(way, h, l);
    EXPECT_EQ(statof(h / l.file).st_ino, before.st_ino);
    EXPECT_EQ(statof(h / l.file).st_nlink, 2u);
    EXPECT_EQ(statof(elsewhere / "areas").st_ino, before.st_ino);
    EXPECT_EQ(readfile(h / l.file), inorder(loaded, l.size, order));
    EXPECT_EQ(readfile(elsewhere / "areas"), inorder(loaded, l.size, order));
    EXPECT_EQ(readfile(h / l.backup), loaded);
    EXPECT_NE(statof(h / l.backup).st_ino, before.st_ino);
    EXPECT_NE(err.find("FAREAS.DAT was written in place: its owner, group and links are kept"), std::string::npos) << err;
    EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT"}));
  }
}

TEST(Keeping, ABackupThatIsALinkOfTheListIsReplacedAsBefore) {
  // The backup name another link of the list: the backup is the loaded
  // file either way, and the list gets a new file, as any save does.
  hostdir h;
  const layout& l = layouts[1];
  ASSERT_EQ(link((h / l.file).c_str(), (h / l.backup).c_str()), 0);
  const struct stat before = statof(h / l.file);
  const std::string loaded = readfile(h / l.file);
  headlessrun r = runheadless({"--order", l.list, "-"}, hostenv(h.dir.path), reversal(l.areas));
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err.find("in place"), std::string::npos) << r.err;
  EXPECT_EQ(statof(h / l.backup).st_ino, before.st_ino);
  EXPECT_EQ(statof(h / l.backup).st_nlink, 1u);
  EXPECT_NE(statof(h / l.file).st_ino, before.st_ino);
  EXPECT_EQ(readfile(h / l.backup), loaded);
  EXPECT_EQ(readfile(h / l.file), inorder(loaded, l.size, reversed(l.areas)));
}

TEST(Keeping, AListThatLeadsToTheBackupsFileIsRefusedBeforeAnythingIsWritten) {
  struct { const char* what; bool throughbackup; } cases[] = {
      {"a symbolic link to the backup", true}, {"a symbolic link to the file the backup links to", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostdir h;
    const layout& l = layouts[0];
    tempdir elsewhere;
    const std::string data = readfile(h / l.file);
    ASSERT_EQ(unlink((h / l.file).c_str()), 0);
    if (c.throughbackup) {
      writefile(h / l.backup, data);
      ASSERT_EQ(symlink(l.backup, (h / l.file).c_str()), 0);
    } else {
      writefile(elsewhere / "areas", data);
      ASSERT_EQ(symlink((elsewhere / "areas").c_str(), (h / l.file).c_str()), 0);
      ASSERT_EQ(symlink((elsewhere / "areas").c_str(), (h / l.backup).c_str()), 0);
    }
    const std::set<std::string> before = h.names();
    headlessrun r = runheadless({"--order", l.list, "-"}, hostenv(h.dir.path), reversal(l.areas));
    EXPECT_EQ(r.code(), 1);
    const std::string file = h.dir.path + "/FAREAS.DAT";
    EXPECT_EQ(lines(r.err), (std::vector<std::string>{"Error loading " + file + " !",
                                                     "plintago: cannot load " + file +
                                                         ": it is a symbolic link to the file of " + h.dir.path +
                                                         "/FAREAS.BAK, so a save would make the new order the backup too"}));
    EXPECT_EQ(readfile(h / l.file), data);
    EXPECT_EQ(readfile(h / l.backup), data);
    EXPECT_EQ(h.names(), before);
    // The editor says it the same way, on its screen and below it.
    editorrun e = editorsave(h.dir.path, l);
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 1) << e.status;
    EXPECT_NE(e.screen.find("Error loading " + h.dir.path + "\\FAREAS.DAT !"), std::string::npos) << e.screen;
    EXPECT_NE(e.err.find("so a save would make the new order the backup too"), std::string::npos) << e.err;
    EXPECT_EQ(readfile(h / l.file), data);
    EXPECT_EQ(h.names(), before);
  }
}

// A FIFO that the program reads its order from, and the test holds open
// until the host has done what it does between the load and the save.
struct orderpipe {
  tempdir scratch;
  std::string path = scratch / "order";
  orderpipe() { mkfifo(path.c_str(), 0600); }
};

// --order of l on h, its order file a FIFO: between the load and the
// save, meanwhile runs. Returns how the program ended.
headlessrun orderwith(const hostdir& h, const layout& l, const std::function<void()>& meanwhile,
                      const std::vector<std::string>& moreenv = {}) {
  orderpipe fifo;
  std::vector<std::string> env = hostenv(h.dir.path);
  env.insert(env.end(), moreenv.begin(), moreenv.end());
  headlessprog p = startheadless({"--order", l.list, fifo.path}, env, {.in = stdinfrom::inherited});
  // The program opens the order file once it has loaded the list.
  int fd = open(fifo.path.c_str(), O_WRONLY);
  meanwhile();
  const std::string order = reversal(l.areas);
  if (write(fd, order.data(), order.size()) != static_cast<ssize_t>(order.size())) ADD_FAILURE() << "write failed";
  close(fd);
  return p.finish();
}

TEST(Keeping, APartialRecordAppendedAfterTheLoadIsSeen) {
  // 200 bytes, less than a record, appended by another writer after the
  // load: the save is refused and nothing is written.
  const layout& l = layouts[0];
  const std::string more(200, '\x42');
  {
    SCOPED_TRACE("--order");
    hostdir h;
    const std::string data = readfile(h / l.file);
    headlessrun r = orderwith(h, l, [&] { writefile(h / l.file, data + more); });
    EXPECT_EQ(r.code(), 1) << r.err;
    EXPECT_EQ(r.err, "plintago: FAREAS.DAT changed since it was loaded: not saved\n");
    EXPECT_EQ(readfile(h / l.file), data + more);
    EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT"}));
  }
  {
    SCOPED_TRACE("the editor");
    using namespace keys;
    hostdir h;
    const std::string data = readfile(h / l.file);
    ptyprog p({PLINTAGO_BIN}, hostenv(h.dir.path));
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.send(enter);
    ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
    p.send(enter + f9);
    ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p.screen().dump();
    writefile(h / l.file, data + more);
    p.sendesc();
    ASSERT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
    p.send(enter);
    ASSERT_TRUE(p.waitfortext("Apply your order to the list as it is now [Y/n]")) << p.screen().dump();
    // No area was added, removed or changed: the box says how the file differs.
    EXPECT_EQ(p.screen().text(16, 10, 49), "FAREAS.DAT changed since it was loaded: not saved");
    EXPECT_NE(p.screen().rowtext(11).find("bytes"), std::string::npos) << p.screen().dump();
    EXPECT_EQ(readfile(h / l.file), data + more);
    EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT"}));
    p.send("n");
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.sendesc();
    EXPECT_EQ(p.waitexit(8000), 0);
  }
}

TEST(Keeping, RestoreKeepsATrailingPartAndRefusesABackupCutShort) {
  const layout& l = layouts[0];
  const std::string data = listdata(l);
  {
    SCOPED_TRACE("a trailing part of the list, and of its backup");
    hostdir h;
    const std::string now = inorder(data, l.size, reversed(9)) + "12345";
    writefile(h / l.file, now);
    writefile(h / l.backup, data + "54321");
    headlessrun r = runheadless({"--restore", "fareas"}, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), 0) << r.err;
    // The restored list holds whole records; the list as it stood, its
    // trailing part included, is the backup, as after any save.
    EXPECT_EQ(readfile(h / l.file), data);
    EXPECT_EQ(readfile(h / l.backup), now);
    EXPECT_EQ(lines(r.err).at(2), "plintago: the 5 bytes past the last whole record of FAREAS.DAT are kept in FAREAS.BAK only");
  }
  struct { const char* what; std::function<void(const std::string&)> make; std::string said; } cases[] = {
      {"a backup cut short in its last record",
       [&](const std::string& bak) { writefile(bak, data.substr(0, 8 * l.size + 12)); },
       "FAREAS.BAK is not a backup of this list: 12 bytes past its last whole record"},
      {"a backup of 8 GB, sparse",
       [&](const std::string& bak) {
         writefile(bak, "");
         if (truncate(bak.c_str(), 8LL << 30) != 0) ADD_FAILURE() << "cannot make a sparse file";
       },
       "FAREAS.BAK is not a backup of this list: it holds " + std::to_string((8LL << 30) / 391) +
           " areas, a list at most 15000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostdir h;
    c.make(h / l.backup);
    const std::string list = readfile(h / l.file);
    const auto start = std::chrono::steady_clock::now();
    headlessrun r = runheadless({"--restore", "fareas"}, hostenv(h.dir.path));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "plintago: cannot restore " + h.dir.path + "/FAREAS.DAT: " + c.said + "\n");
    // Refused by its size: not read at all.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(readfile(h / l.file), list);
    EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT"}));
  }
}

TEST(Keeping, AListThatCannotBeWrittenIsRefusedAlsoAfterASave) {
  // As nobody in the editor: the file areas saved (their mode stays), then
  // the read-only mail areas opened: refused with the words of the first
  // load, as --order refuses them.
  if (!runasroot() || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  using namespace keys;
  hostdir h;
  ASSERT_EQ(chown(h.dir.path.c_str(), nobody, nobody), 0);
  for (const std::string& n : h.names()) ASSERT_EQ(lchown((h / n).c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod((h / "FAREAS.DAT").c_str(), 0640), 0);
  ASSERT_EQ(chmod((h / "MAREAS.DAT").c_str(), 0444), 0);
  const std::string mail = readfile(h / "MAREAS.DAT"), files = readfile(h / "FAREAS.DAT");
  const std::string refusal = "plintago: cannot load " + h.dir.path +
                              "/MAREAS.DAT: Permission denied; the list is opened for reading and writing, as the host "
                              "does, so the host directory and its list files must be writable by this user";
  headlessrun first = runheadless({"--order", "mareas", "-"}, hostenv(h.dir.path), reversal(7), asnobody());
  EXPECT_EQ(first.code(), 1);
  EXPECT_EQ(lines(first.err).at(1), refusal);

  tempdir errs;
  chmod(errs.path.c_str(), 0777);
  ptyprog p({"/bin/sh", "-c", "exec " + asnobodyline() + PLINTAGO_BIN + " 2>" + errs / "stderr"}, hostenv(h.dir.path));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(enter);
  ASSERT_NO_FATAL_FAILURE(savefirsttoend(p));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  EXPECT_EQ(readfile(h / "FAREAS.DAT"), inorder(files, 391, firsttoend(9)));
  EXPECT_EQ(modeof(h / "FAREAS.DAT"), 0640u);
  EXPECT_EQ(modeof(h / "FAREAS.BAK"), 0640u);
  p.send(down + enter);
  const int status = p.waitexit(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(p.screen().rowtext(1), "Error loading " + h.dir.path + "\\MAREAS.DAT !");
  EXPECT_EQ(lines(readfile(errs / "stderr")).back(), refusal);
  EXPECT_EQ(readfile(h / "MAREAS.DAT"), mail);
  EXPECT_EQ(modeof(h / "MAREAS.DAT"), 0444u);
}

TEST(Keeping, AConcordLongerThan255CharactersIsRefusedAndNamesNoOtherHost) {
  // Its first 255 characters, a directory and a slash, name the parent,
  // which holds another host's lists; the whole names the host meant.
  tempdir top;
  std::string parent = top.path + "/";
  parent += std::string(254 - parent.size(), 'p');
  ASSERT_EQ(parent.size(), 254u);
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((parent + "/s").c_str(), 0755), 0);
  const std::string theirs = listdata(layouts[0]), ours = hostwriter::fareafile(hostwriter::samplefareas(4));
  writefile(parent + "/FAREAS.DAT", theirs);
  writefile(parent + "/s/FAREAS.DAT", ours);
  const std::string concord = parent + "/s";
  ASSERT_EQ(concord.size(), 256u);
  const std::string said = "Error: CONCORD-variable too long (256 characters, at most 255)!";
  headlessrun r = runheadless({"--order", "fareas", "-"}, hostenv(concord), reversal(9));
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, said + "\n");
  // The editor says it where the cursor stood, nothing cleared.
  ptyprog p({PLINTAGO_BIN}, hostenv(concord));
  const int status = p.waitexit(5000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(p.screen().rowtext(1), said);
  EXPECT_EQ(readfile(parent + "/FAREAS.DAT"), theirs);
  EXPECT_EQ(readfile(parent + "/s/FAREAS.DAT"), ours);
  EXPECT_EQ(dirnames(parent), (std::set<std::string>{"FAREAS.DAT", "s"}));
  EXPECT_EQ(dirnames(parent + "/s"), std::set<std::string>{"FAREAS.DAT"});
}

TEST(Keeping, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    int status = -1;
    runshell(std::string(PLINTAGO_BIN) + " " + option + " > /dev/full 2>/dev/null", &status);
    EXPECT_EQ(status, 1);
    runshell(std::string(PLINTAGO_BIN) + " " + option + " > /dev/null", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST(Keeping, AFileSizeLimitFailsTheSaveWithItsLineAndBothNamesAsTheyWere) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit";
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "--restore" : "--order");
    hostdir h;
    const std::string data = hostwriter::fareafile(hostwriter::samplefareas(400));
    writefile(h / "FAREAS.DAT", data);
    const std::string older = inorder(data, 391, reversed(400));
    writefile(h / "FAREAS.BAK", older);
    const std::set<std::string> before = h.names();
    const headlessopts limited = {.prefix = {"/usr/bin/prlimit", "--fsize=100000"}};
    headlessrun r = restore ? runheadless({"--restore", "fareas"}, hostenv(h.dir.path), "", limited)
                            : runheadless({"--order", "fareas", "-"}, hostenv(h.dir.path), reversal(400), limited);
    EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(r.code(), EFBIG);
    EXPECT_EQ(lines(r.err),
              (std::vector<std::string>{
                  "Runtime error 27: writing the new list for " + h.dir.path + "/FAREAS.DAT: File too large",
                  "plintago: FAREAS.DAT not saved; FAREAS.DAT and FAREAS.BAK are as they were"}));
    EXPECT_EQ(readfile(h / "FAREAS.DAT"), data);
    EXPECT_EQ(readfile(h / "FAREAS.BAK"), older);
    EXPECT_EQ(h.names(), before);
  }
}

TEST(Keeping, StderrNamesTheSystemsPathsAndShowsNoControl) {
  struct { const char* what; std::string name; } cases[] = {
      {"backslashes as separators", "a\\b"},
      {"C1 controls and bytes of no whole character", "\xc2\x9b" "2J\x9b" "2J\x1b" "c\xe2\x82"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir top;
    std::string sysdir = top.path + "/" + c.name;
    std::replace(sysdir.begin(), sysdir.end(), '\\', '/');
    std::string cmd = "mkdir -p '" + sysdir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    writefile(sysdir + "/FAREAS.DAT", listdata(layouts[0]));
    headlessrun r = runheadless({"--restore", "fareas"}, hostenv(top.path + "/" + c.name));
    EXPECT_EQ(r.code(), 1);
    for (std::size_t k = 0; k < r.err.size(); ++k) {
      const unsigned char b = static_cast<unsigned char>(r.err[k]);
      EXPECT_TRUE(b >= 32 || b == '\n') << "control byte " << int(b) << " at " << k;
      EXPECT_FALSE(b == 0xc2 && k + 1 < r.err.size() && static_cast<unsigned char>(r.err[k + 1]) < 0xa0)
          << "a C1 control at " << k;
      EXPECT_NE(b, 0x9b) << "a lone byte at " << k;
    }
    std::string shown = sysdir;
    for (std::size_t at; (at = shown.find("\xc2\x9b")) != std::string::npos;) shown.replace(at, 2, "?");
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) == 0x9b || ch == '\x1b') ch = '?';
    if (shown.size() >= 2 && shown.substr(shown.size() - 2) == "\xe2\x82") shown.replace(shown.size() - 2, 2, "??");
    EXPECT_EQ(r.err, "plintago: cannot restore " + shown + "/FAREAS.DAT: there is no backup " + shown + "/FAREAS.BAK\n");
  }
}

TEST(Keeping, AnotherPlintagoSavingTheHostIsWaitedForThenNamed) {
  // The lock of the host directory held from the load on, as a save that
  // hangs would hold it: after the wait (ten seconds; PLINTAGO_LOCKWAIT
  // makes it 300 ms here) the save gives up, says who holds it, and has
  // written nothing.
  hostdir h;
  const layout& l = layouts[0];
  const std::string data = readfile(h / l.file);
  int lock = -1;
  headlessrun r = orderwith(h, l, [&] {
    lock = open(h.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    flock(lock, LOCK_EX);
  }, {"PLINTAGO_LOCKWAIT=300"});
  close(lock);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "plintago: FAREAS.DAT not saved: another plintago (pid " + std::to_string(getpid()) +
                       ") is saving this host; nothing written\n");
  EXPECT_EQ(readfile(h / l.file), data);
  EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT"}));
}

TEST(Keeping, ALoadWaitsForAnotherPlintagosSaveThenNamesIt) {
  // The lock held before the program starts: the load, which puts right
  // what a dead save left before it reads, waits for it as a save does.
  hostdir h;
  const int lock = open(h.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  std::vector<std::string> env = hostenv(h.dir.path);
  env.push_back("PLINTAGO_LOCKWAIT=300");
  headlessrun r = runheadless({"--order", "fareas", "-"}, env, reversal(9));
  close(lock);
  const std::string file = h.dir.path + "/FAREAS.DAT";
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{"Error loading " + file + " !",
                                                   "plintago: cannot load " + file + ": another plintago (pid " +
                                                       std::to_string(getpid()) +
                                                       ") is saving this host; nothing was written"}));
  EXPECT_EQ(h.names(), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT"}));
}

TEST(Keeping, ADryRunOnlyReadsAndSaysWhatARealRunWouldMeet) {
  const layout& l = layouts[0];
  const std::string data = listdata(l);
  struct {
    const char* what;
    std::function<void(const hostdir&)> make;
    bool asuser;
    std::vector<std::string> said;  // DIR for the host directory
  } cases[] = {
      {"a directory as the backup", [](const hostdir& h) { mkdir((h / "FAREAS.BAK").c_str(), 0755); }, false,
       {"plintago: FAREAS.DAT would not be saved: replacing the backup DIR/FAREAS.BAK: Is a directory"}},
      {"a FIFO as the backup", [](const hostdir& h) { mkfifo((h / "FAREAS.BAK").c_str(), 0644); }, false,
       {"plintago: FAREAS.DAT would not be saved: replacing the backup DIR/FAREAS.BAK, which is not a regular file: "
        "Invalid argument"}},
      {"a directory the user cannot write", [](const hostdir& h) { chmod(h.dir.path.c_str(), 0555); }, true,
       {"plintago: FAREAS.DAT would not be saved: creating a temporary file beside DIR/FAREAS.DAT: Permission denied"}},
      {"a list the user cannot write", [](const hostdir& h) { chmod((h / "FAREAS.DAT").c_str(), 0444); }, true,
       {"plintago: FAREAS.DAT would not be saved: opening for reading and writing DIR/FAREAS.DAT: Permission denied"}},
      {"the mark of a save in place that died",
       [&](const hostdir& h) {
         writefile(h / "FAREAS.BAK", data);
         writefile(h / "FAREAS.DAT", inorder(data, 391, {9, 8, 7, 6, 5, 6, 7, 8, 9}));
         struct stat bak = statof(h / "FAREAS.BAK"), list = statof(h / "FAREAS.DAT");
         writefile(h / (".FAREAS.DAT.plintago-" + std::to_string(deadpid()) + ".mark"), inplacemark(list, bak));
       },
       false,
       {"plintago: a save of FAREAS.DAT in place was cut short; a run without --dry-run would first give it the "
        "records of FAREAS.BAK again",
        "plintago: a run without --dry-run would first remove 1 file that an interrupted save had left in DIR, which "
        "would free MARKSPACE",
        "plintago: FAREAS.DAT would not be saved: a save in place of it was cut short: a run without --dry-run first "
        "puts DIR/FAREAS.BAK back into it, then this order no longer fits"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asuser && (!runasroot() || access("/usr/bin/setpriv", X_OK) != 0)) continue;
    hostdir h;
    if (c.asuser) {
      chown(h.dir.path.c_str(), nobody, nobody);
      for (const std::string& n : h.names()) lchown((h / n).c_str(), nobody, nobody);
    }
    c.make(h);
    const std::set<std::string> before = h.names();
    const std::string list = readfile(h / l.file);
    headlessrun r = runheadless({"--order", "fareas", "-", "--dry-run"}, hostenv(h.dir.path), reversal(9),
                    asnobody(c.asuser));
    EXPECT_EQ(r.code(), 1);
    std::vector<std::string> want;
    for (std::string line : c.said) {
      for (std::size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, h.dir.path);
      // The space a small file takes on this file system: whole blocks.
      if (std::size_t at = line.find("MARKSPACE"); at != std::string::npos) {
        const std::string mark = *std::find_if(before.begin(), before.end(), [](const std::string& n) { return n[0] == '.'; });
        const long long bytes = static_cast<long long>(statof(h / mark).st_blocks) * 512;
        char shown[32];
        if (bytes < 1024)
          std::snprintf(shown, sizeof shown, "%lld bytes", bytes);
        else
          std::snprintf(shown, sizeof shown, "%.1f KiB", static_cast<double>(bytes) / 1024);
        line.replace(at, 9, shown);
      }
      want.push_back(line);
    }
    EXPECT_EQ(lines(r.err), want);
    EXPECT_EQ(h.names(), before);
    EXPECT_EQ(readfile(h / l.file), list);
    // The run itself meets what was said.
    headlessrun real = runheadless({"--order", "fareas", "-"}, hostenv(h.dir.path), reversal(9),
                       asnobody(c.asuser));
    if (std::string(c.what).find("mark") != std::string::npos) {
      // The list is put back first; the order, made for the list as it was
      // loaded, then saves.
      EXPECT_EQ(real.code(), 0) << real.err;
      EXPECT_EQ(lines(real.err).at(0), "plintago: a save of FAREAS.DAT in place was cut short; FAREAS.DAT holds the "
                                       "list from FAREAS.BAK again, as it was before that save");
      EXPECT_EQ(readfile(h / l.file), inorder(data, 391, reversed(9)));
    } else {
      EXPECT_NE(real.code(), 0) << real.err;
      EXPECT_EQ(h.names(), before);
      EXPECT_EQ(readfile(h / l.file), list);
    }
    chmod(h.dir.path.c_str(), 0755);
  }
}

}  // namespace
