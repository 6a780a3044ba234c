// A save that died, as the next run finds it, whoever made it: an in-place
// save of a member of the list's group killed (strace) in the middle of
// the rewrite is put back by the list's owner, or, where the owner cannot
// read or remove its mark, left with the list and said; a mark whose pid
// another process has now is a dead save's all the same; a forged mark
// never makes a run write through a symbolic link or into a file its maker
// could not write; and where flock is refused, two saves never
// interleave.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/leftovers.h"
#include "support/ptyrun.h"
#include "support/sanitizer.h"

using namespace testing_support;

namespace {

constexpr std::size_t size = 391;
constexpr int records = 6000;
constexpr uid_t owner = 1001, member = 1003, other = 65534;
constexpr gid_t ownergroup = 1001, listgroup = 1002;

// The program's environment on the host in dir: no generations, and more.
std::vector<std::string> hostenv(const std::string& dir, const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = progenv(dir.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The runs here read their order through a pipe, to its end, as from a
// script; their output and errors go into files.
const headlessopts piped = {.in = stdinfrom::pipe};

std::string positions(const std::vector<int>& order) {
  std::string text;
  for (int k : order) text += std::to_string(k) + "\n";
  return text;
}

// The names of the mark files in dir.
std::vector<std::string> marks(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& n : dirnames(dir))
    if (n.size() > 5 && n.substr(n.size() - 5) == ".mark") found.push_back(n);
  return found;
}

bool canrun() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 && access("/usr/bin/strace", X_OK) == 0; }

// A host whose list belongs to owner and the list's group, 0660, rewritten
// in place by a member of that group (who cannot give a new file the
// owner), killed at its third writev into the list: the list then holds
// parts of both orders beside the mark.
struct killedhost {
  tempdir dir{"/dev/shm"};
  std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(records)) + "trailing";
  std::string saved = inorder(loaded, size, reversed(records));
  std::string list() const { return dir / "FAREAS.DAT"; }
  explicit killedhost(mode_t dirmode) {
    writefile(list(), loaded);
    writefile(dir / "MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(3)));
    chown(list().c_str(), owner, listgroup);
    chmod(list().c_str(), 0660);
    chmod(dir.path.c_str(), dirmode);
    const std::vector<std::string> killer = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=writev",
                                             "-e", "inject=writev:signal=SIGKILL:when=3"};
    headlessopts opts = piped;
    opts.prefix = killer;
    opts.as = runas{member, listgroup, {}};
    const headlessrun r = runheadless({"--order", "fareas", "-"}, hostenv(dir.path), positions(reversed(records)), opts);
    EXPECT_TRUE(WIFSIGNALED(r.status) || r.code() != 0) << r.err;
  }
};

TEST(DeadSave, AGroupMembersInPlaceSaveKilledMidwayIsPutBackByTheOwnerOrLeftAndSaid) {
  if (!canrun()) GTEST_SKIP() << "needs root, setpriv and strace";
  struct {
    const char* what;
    mode_t dirmode;
    std::optional<runas> next;  // who runs next (none: root)
    bool putback;                   // the list takes the backup's bytes again
    bool loads;                     // ... and the run goes on to its order
    const char* says;               // a part of its stderr
  } cases[] = {
      {"the owner, of the list's group", 0777, runas{owner, ownergroup, {listgroup}}, true, true,
       "a save of FAREAS.DAT in place was cut short"},
      {"the owner in a sticky directory: the member's mark cannot go", 01777, runas{owner, ownergroup, {listgroup}}, true,
       false, "this user cannot remove it"},
      {"the owner, not of the list's group: the mark cannot be read", 0777, runas{owner, ownergroup, {}}, false, false,
       "this user cannot read it (Permission denied)"},
      {"root, after another process took the pid of the mark", 0777, {}, true, true,
       "a save of FAREAS.DAT in place was cut short"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    killedhost h(c.dirmode);
    const std::string mixed = readfile(h.list());
    ASSERT_NE(mixed, h.loaded);
    ASSERT_NE(mixed.substr(0, records * size), h.saved);
    std::vector<std::string> left = marks(h.dir.path);
    ASSERT_EQ(left.size(), 1u);
    // The mark has the list's group, and its owner and group may read it.
    struct stat m {};
    ASSERT_EQ(stat((h.dir / left[0]).c_str(), &m), 0);
    EXPECT_EQ(m.st_gid, listgroup);
    EXPECT_EQ(m.st_mode & 0660, 0660u);
    if (!c.next) {
      // pid 1 lives in every pid namespace.
      const std::string reused = ".FAREAS.DAT.plintago-1.mark";
      ASSERT_EQ(rename((h.dir / left[0]).c_str(), (h.dir / reused).c_str()), 0);
    }
    headlessopts opts = piped;
    opts.as = c.next;
    const headlessrun r = runheadless({"--order", "fareas", "-"}, hostenv(h.dir.path), positions(reversed(records)), opts);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.loads) {
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(readfile(h.list()), h.saved);
      EXPECT_EQ(readfile(h.dir / "FAREAS.BAK"), h.loaded);
      EXPECT_TRUE(marks(h.dir.path).empty());
    } else {
      // Not loaded: the line says what is wrong and what to do.
      EXPECT_EQ(r.code(), 1);
      EXPECT_NE(r.err.find("Error loading"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("copy it over"), std::string::npos) << r.err;
      EXPECT_EQ(readfile(h.list()), c.putback ? h.loaded : mixed);
      EXPECT_EQ(marks(h.dir.path).size(), 1u);
    }
  }
}

TEST(DeadSave, AForgedMarkNeverWritesThroughALinkNorIntoAFileItsMakerCouldNotWrite) {
  // A host directory of the BBS's account: the list name a symbolic link,
  // or a hard link, to a root-owned 0600 file, the backup 1172 bytes of
  // the account's choosing, a mark naming both. A run of root writes
  // nothing into the root-owned file and does not load.
  if (!canrun()) GTEST_SKIP() << "needs root";
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    tempdir dir, outside;
    const std::string secret = hostwriter::fareafile(hostwriter::samplefareas(4));
    const std::string target = (symbolic ? outside : dir) / "shadow";
    writefile(target, secret);
    chmod(target.c_str(), 0600);
    if (symbolic)
      ASSERT_EQ(symlink(target.c_str(), (dir / "FAREAS.DAT").c_str()), 0);
    else
      ASSERT_EQ(link(target.c_str(), (dir / "FAREAS.DAT").c_str()), 0);
    writefile(dir / "FAREAS.BAK", std::string(1172, 'A'));
    struct stat t {}, b {};
    ASSERT_EQ(stat(target.c_str(), &t), 0);
    ASSERT_EQ(stat((dir / "FAREAS.BAK").c_str(), &b), 0);
    const std::string mark = dir / ".FAREAS.DAT.plintago-99999.mark";
    writefile(mark, inplacemark(t, b));
    for (const std::string& n : dirnames(dir.path)) lchown((dir / n).c_str(), other, other);
    chown(target.c_str(), 0, 0);
    chown(dir.path.c_str(), other, other);
    const headlessrun r = runheadless({"--order", "fareas", "-"}, hostenv(dir.path), positions({4, 3, 2, 1}), piped);
    EXPECT_EQ(r.code(), 1) << r.err;
    EXPECT_NE(r.err.find(symbolic ? "the list name is now a symbolic link" : "who may not write the list"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readfile(target), secret);
    EXPECT_TRUE(fileexists(mark));
  }
}

TEST(DeadSave, WhereFlockIsRefusedTwoInPlaceSavesNeverInterleave) {
  // flock fails with ENOLCK for both (a preloaded shim): the range lock on
  // the list serialises them. Each round starts two saves in place (the
  // list has a second link) of different orders at once, each slowed at
  // every flush and every write into the list (strace), so that both pass
  // their check before either writes: the list ends as one whole list,
  // every record once, and one of them refused.
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  const std::vector<std::string> slow = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync,writev",
                                         "-e", "inject=fsync:delay_enter=100000", "-e",
                                         "inject=writev:delay_enter=20000"};
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(records));
  std::vector<int> rotated(records);
  for (int k = 0; k < records; ++k) rotated[static_cast<std::size_t>(k)] = (k + 1) % records + 1;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tempdir dir{"/dev/shm"};
    writefile(dir / "FAREAS.DAT", loaded);
    writefile(dir / "MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(3)));
    ASSERT_EQ(link((dir / "FAREAS.DAT").c_str(), (dir / "FAREAS.LNK").c_str()), 0);
    std::vector<std::string> env = {"LD_PRELOAD=" + preload(NOFLOCK_LIB)};
    // LeakSanitizer cannot look at a program that strace traces; the
    // sanitizers' other checks stay.
    if (sanitized) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    // Both lists loaded before either save: --order loads its list, then
    // reads the order, so a first line taken from its pipe shows the load
    // done. Then both orders at once.
    headlessprog sa = startheadless({"--order", "fareas", "-"}, hostenv(dir.path, env), {.prefix = slow});
    headlessprog sb = startheadless({"--order", "fareas", "-"}, hostenv(dir.path, env), {.prefix = slow});
    for (headlessprog* s : {&sa, &sb}) {
      ASSERT_EQ(write(s->in(), "\n", 1), 1);
      ASSERT_TRUE(s->drained()) << "the program did not load the list";
    }
    sa.feed(positions(reversed(records)));
    sb.feed(positions(rotated));
    const headlessrun a = sa.finish(), b = sb.finish();
    const std::string now = readfile(dir / "FAREAS.DAT");
    ASSERT_EQ(now.size(), loaded.size());
    std::set<std::string> distinct;
    for (std::size_t at = 0; at < now.size(); at += size) distinct.insert(now.substr(at, size));
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(records));
    const std::string byA = inorder(loaded, size, reversed(records)), byB = inorder(loaded, size, rotated);
    const std::set<std::string> whole = {loaded, byA, byB, inorder(byA, size, rotated),
                                         inorder(byB, size, reversed(records))};
    EXPECT_EQ(whole.count(now), 1u) << a.err << b.err;
    EXPECT_EQ((a.code() == 0) + (b.code() == 0), 1) << a.err << b.err;
  }
}

}  // namespace
