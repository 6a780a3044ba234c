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

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostwriter.h"
#include "support/ptyrun.h"

using namespace testing_support;

namespace {

constexpr std::size_t size = 391;
constexpr int records = 6000;
constexpr uid_t owner = 1001, member = 1003, other = 65534;
constexpr gid_t ownergroup = 1001, listgroup = 1002;

struct ran {
  int status = -1;
  std::string out, err;
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs prefix, then the program with args, with CONCORD dir, input on
// stdin.
ran runprog(const std::vector<std::string>& prefix, const std::vector<std::string>& args, const std::string& dir,
            const std::string& input = "", const std::vector<std::string>& moreenv = {}) {
  tempdir io;
  chmod(io.path.c_str(), 0777);
  writefile(io / "in", input);
  std::vector<std::string> argv = prefix;
  argv.push_back(PLINTAGO_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = progenv(dir.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  env.insert(env.end(), moreenv.begin(), moreenv.end());
  std::vector<char*> a = cstrings(argv), e = cstrings(env);
  const std::string in = io / "in", out = io / "out", err = io / "err";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0666),
        x = open(err.c_str(), O_WRONLY | O_CREAT, 0666);
    dup2(i, 0);
    dup2(o, 1);
    dup2(x, 2);
    execvpe(a[0], a.data(), e.data());
    _exit(127);
  }
  ran r;
  waitpid(pid, &r.status, 0);
  r.out = readfile(out);
  r.err = readfile(err);
  return r;
}

std::vector<std::string> as(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  std::vector<std::string> p = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid)};
  if (groups.empty()) {
    p.push_back("--clear-groups");
  } else {
    std::string g;
    for (gid_t x : groups) g += (g.empty() ? "" : ",") + std::to_string(x);
    p.push_back("--groups=" + g);
  }
  return p;
}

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
    std::vector<std::string> killer = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=writev",
                                       "-e", "inject=writev:signal=SIGKILL:when=3"};
    for (const std::string& p : as(member, listgroup, {})) killer.push_back(p);
    const ran r = runprog(killer, {"--order", "fareas", "-"}, dir.path, positions(reversed(records)));
    EXPECT_TRUE(WIFSIGNALED(r.status) || r.code() != 0) << r.err;
  }
};

TEST(DeadSave, AGroupMembersInPlaceSaveKilledMidwayIsPutBackByTheOwnerOrLeftAndSaid) {
  if (!canrun()) GTEST_SKIP() << "needs root, setpriv and strace";
  struct {
    const char* what;
    mode_t dirmode;
    std::vector<std::string> next;  // who runs next
    bool putback;                   // the list takes the backup's bytes again
    bool loads;                     // ... and the run goes on to its order
    const char* says;               // a part of its stderr
  } cases[] = {
      {"the owner, of the list's group", 0777, as(owner, ownergroup, {listgroup}), true, true,
       "a save of FAREAS.DAT in place was cut short"},
      {"the owner in a sticky directory: the member's mark cannot go", 01777, as(owner, ownergroup, {listgroup}), true,
       false, "this user cannot remove it"},
      {"the owner, not of the list's group: the mark cannot be read", 0777, as(owner, ownergroup, {}), false, false,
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
    if (c.next.empty()) {
      // pid 1 lives in every pid namespace.
      const std::string reused = ".FAREAS.DAT.plintago-1.mark";
      ASSERT_EQ(rename((h.dir / left[0]).c_str(), (h.dir / reused).c_str()), 0);
    }
    const ran r = runprog(c.next, {"--order", "fareas", "-"}, h.dir.path, positions(reversed(records)));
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
    writefile(mark, "plintago in-place save: the list is file " + std::to_string(t.st_dev) + ":" +
                        std::to_string(t.st_ino) + "; the list as loaded is file " + std::to_string(b.st_dev) + ":" +
                        std::to_string(b.st_ino) + " of 1172 bytes\n");
    for (const std::string& n : dirnames(dir.path)) lchown((dir / n).c_str(), other, other);
    chown(target.c_str(), 0, 0);
    chown(dir.path.c_str(), other, other);
    const ran r = runprog({}, {"--order", "fareas", "-"}, dir.path, positions({4, 3, 2, 1}));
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
    ran a, b;
    const std::vector<std::string> env = {std::string("LD_PRELOAD=") + NOFLOCK_LIB};
    std::thread ta([&] { a = runprog(slow, {"--order", "fareas", "-"}, dir.path, positions(reversed(records)), env); });
    std::thread tb([&] { b = runprog(slow, {"--order", "fareas", "-"}, dir.path, positions(rotated), env); });
    ta.join();
    tb.join();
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
