// The save as one transaction: whichever of its system calls fails, both
// names hold what they held before, the older backup included, and no
// name it made is left; no writer's work is lost to a second save or to
// an append during the save; the list's ACL and extended attributes stay;
// a list that is a symbolic link stays one; a sticky directory and a list
// bind-mounted over itself fail the save without giving anything up; and
// no failing call leaves a descriptor open.
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

#include "areafiles_harness.h"
#include "support/text.h"

namespace {

using namespace aftest;

// How a save in a child ended: saved, refused for a changed list, failed
// with both names as before, or the errno of a failure once the new list
// was in place (which the program reports as a run-time error); or
// nothing written for an order as loaded.
constexpr int saved = 200, refused = 201, failed = 202, unchanged = 203;

int savecode(plintago::host& h, plintago::arealist& list) {
  const plintago::saveoutcome o = save(h, list);
  if (o.result == plintago::saveoutcome::failed) return o.asbefore ? failed : o.err;
  if (o.result == plintago::saveoutcome::unchanged) return unchanged;
  return o.result == plintago::saveoutcome::refused ? refused : saved;
}

bool tell(int fd, const std::string& text) { return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()); }

// The names of the calls of the last save, one a line.
std::string callsmade() {
  std::string lines;
  for (auto& c : faults.calls()) lines += c + "\n";
  return lines;
}

// A host directory with a list of 40 areas (trailing bytes, a user
// attribute; run as root, of another group than a new file gets, so that
// the save gives its group to the new list) and, where asked, an older
// backup.
struct host {
  tempdir dir;
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(40)) + "trailing";
  const std::string older = hostwriter::fareafile(hostwriter::samplefareas(3));
  plintago::host on;
  plintago::arealist areas;
  std::string list() const { return dir / "FAREAS.DAT"; }
  std::string bak() const { return dir / "FAREAS.BAK"; }
  void reset(bool witholder) {
    for (auto& n : listdir(dir.path)) unlink((dir / n).c_str());
    writefile(list(), loaded);
    setxattr(list().c_str(), "user.plintago", "kept", 4, 0);
    if (runasroot() && chown(list().c_str(), static_cast<uid_t>(-1), nobody) != 0) throw std::runtime_error("chown");
    // A time of last change after the load's read: its times never tell,
    // so every save reads the list in full, at the check and at the look.
    struct timespec later;
    clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 3600;
    const struct timespec t[2] = {later, later};
    utimensat(AT_FDCWD, list().c_str(), t, 0);
    if (witholder) writefile(bak(), older);
  }
  // Loads and reverses the list, as the editor's moves would.
  void load() {
    on = usehost(dir);
    areas = loadlist(on, plintago::fareas);
    arrange(areas, reversed(areas.areacount()));
  }
  int savecode() { return ::savecode(on, areas); }
};

// A save of the loaded list on route: its code, and the names of the calls
// it made, in order.
struct recordedsave {
  int code;
  std::vector<std::string> calls;
};
recordedsave recordsave(host& h, const saveroute& route) {
  auto [code, made] = reporting([&](int report) {
    takeroute(route);
    int c = h.savecode();
    return tell(report, callsmade()) ? c : 1;
  });
  return {code, lines(made)};
}

// An errno that the call could really fail with.
int fitting(const std::string& call) {
  static const std::map<std::string, int> errs = {
      {"open the directory", EMFILE},     {"flock", ENOLCK},
      {"open the list", EACCES},          {"fstat", EIO},
      {"read", EIO},                      {"lstat", EIO},
      {"stat", EIO},                      {"realpath", ELOOP},
      {"open a temporary file", ENOSPC},  {"fchown", EIO},
      {"flistxattr", EIO},                {"fgetxattr", EIO},
      {"fsetxattr", ENOSPC},              {"fchmod", EIO},
      {"write", ENOSPC},                  {"fsync", EIO},
      {"close", EIO},                     {"linkat", EIO},
      {"exchange the backup", EBUSY},     {"rename the backup", EBUSY},
      {"exchange the list", EBUSY},       {"rename the list", EBUSY},
      {"unlink the older backup", EIO},   {"unlink the loaded file's name", EIO},
      {"open the older backup", EACCES},  {"readlink", EIO},
      {"symlink", ENOSPC},                {"open the directory to flush", EMFILE},
      {"fsync the directory", EIO},
  };
  auto at = errs.find(call);
  return at == errs.end() ? EIO : at->second;
}

// The calls of a save that come after the new list is in place to stay:
// their failure is the run-time error report, with the save complete.
// The first flush of the directory comes before the look and the commit,
// and a failure there is undone like any before it; the second one, after
// the loaded file's temporary name went, is the end's.
struct aftersave {
  int flushes = 0;
  bool operator()(const std::string& call) {
    if (call == "open the directory to flush") ++flushes;
    return call == "unlink the loaded file's name" ||
           (flushes > 1 && (call == "open the directory to flush" || call == "fsync the directory"));
  }
};

TEST(SaveTransaction, EveryCallThatFailsLeavesBothNamesAsTheyWere) {
  std::set<std::string> covered;
  for (auto& route : saveroutes) {
    for (bool witholder : {true, false}) {
      SCOPED_TRACE(std::string(route.what) + (witholder ? ", an older backup" : ", no older backup"));
      host h;
      // The calls of a save that succeeds on this route.
      h.reset(witholder);
      h.load();
      const auto [code, sequence] = recordsave(h, route);
      ASSERT_EQ(code, saved);
      ASSERT_GT(sequence.size(), 10u);
      const std::string savedlist = reordered(h.loaded, 391, reversed(40));

      bool pastsave = false;
      aftersave after;
      for (std::size_t k = 0; k < sequence.size(); ++k) {
        const std::string& call = sequence[k];
        const int err = fitting(call);
        SCOPED_TRACE("call " + std::to_string(k + 1) + ", " + call + " failing with " + std::strerror(err));
        h.reset(witholder);
        const std::set<std::string> before = listdir(h.dir.path);
        h.load();
        // The descriptors open before the save and after it: every one the
        // save opened is closed again, whichever call failed.
        auto [outcome, fds] = reporting([&](int report) {
          takeroute(route);
          faults.at = static_cast<int>(k + 1);
          faults.err = err;
          const std::size_t open = openfds();
          int c = h.savecode();
          const std::size_t left = openfds();
          return tell(report, std::to_string(open) + " " + std::to_string(left)) ? c : 1;
        });
        covered.insert(call);
        const std::size_t space = fds.find(' ');
        ASSERT_NE(space, std::string::npos) << outcome;
        EXPECT_EQ(fds.substr(space + 1), fds.substr(0, space)) << "descriptors open before and after the save";
        // The calls that fail after the list is replaced come last.
        const bool afterit = after(call);
        pastsave |= afterit;
        if (pastsave) {
          EXPECT_TRUE(afterit);
          EXPECT_EQ(outcome, err);
          EXPECT_TRUE(same(readfile(h.list()), savedlist));
          EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
          continue;
        }
        if (call == "flock") {
          // A file system without directory locks saves unlocked.
          EXPECT_EQ(outcome, saved);
          EXPECT_TRUE(same(readfile(h.list()), savedlist));
          EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
          continue;
        }
        EXPECT_TRUE(outcome == failed || outcome == refused) << outcome;
        EXPECT_TRUE(same(readfile(h.list()), h.loaded));
        if (witholder) {
          EXPECT_TRUE(same(readfile(h.bak()), h.older));
        }
        EXPECT_EQ(listdir(h.dir.path), before);
      }
    }
  }
  std::string list;
  for (auto& c : covered) list += "  " + c + "\n";
  std::cout << "The calls failed, each on every route where it is made:\n" << list;
  for (const char* kind : {"open the directory", "flock", "open the list", "read", "open a temporary file", "write",
                           "fsync", "close", "linkat", "exchange the backup", "exchange the list", "rename the backup",
                           "rename the list", "fchown", "flistxattr", "fgetxattr", "fsetxattr", "fchmod",
                           "unlink the older backup", "fsync the directory"})
    // Only root can give a list a group a new file does not get anyway.
    if (runasroot() || std::strcmp(kind, "fchown") != 0) {
      EXPECT_EQ(covered.count(kind), 1u) << kind;
    }
}

// The list's owner, group, permissions, ACL and extended attribute, as
// one line.
std::string attributesof(const std::string& path) {
  struct stat st = statof(path);
  std::string line = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777);
  for (const char* name : {"system.posix_acl_access", "user.plintago"}) {
    char value[512];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    line += std::string(" ") + name + "=" + (n < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(n)));
  }
  return line;
}

TEST(SaveTransaction, OnTheCopyRouteAFailureThatSaysAsTheyWereKeptTheListsACLAndAttributes) {
  // No links and no exchange: the loaded file loses its name when the new
  // list is renamed over it, and the way back gives the list a copy. With
  // an ACL entry and a user attribute on the list, whichever call fails: a
  // failure or refusal that says both names are as they were leaves the
  // list's bytes, owner, group, permissions, ACL and attribute as they
  // were; where the copy could not keep one, the outcome names it.
  if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setfacl";
  const saveroute& route = saveroutes[3];
  host h;
  auto prepare = [&] {
    h.reset(true);
    if (std::system(("setfacl -m u:65534:r " + h.list()).c_str()) != 0) throw std::runtime_error("setfacl failed");
  };
  prepare();
  const std::string before = attributesof(h.list());
  ASSERT_EQ(before.find("posix_acl_access=none"), std::string::npos);
  h.load();
  const auto [code, sequence] = recordsave(h, route);
  ASSERT_EQ(code, saved);
  int putback = 0;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k + 1) + ", " + sequence[k]);
    prepare();
    h.load();
    auto [result, text] = reporting([&](int report) {
      takeroute(route);
      faults.at = static_cast<int>(k + 1);
      faults.err = fitting(sequence[k]);
      const plintago::saveoutcome o = save(h.on, h.areas);
      return tell(report, std::to_string(o.asbefore) + o.notkept) ? o.result : 99;
    });
    if (result != plintago::saveoutcome::failed && result != plintago::saveoutcome::refused) continue;
    if (text[0] != '1') continue;  // not as they were, and said so
    const std::string notkept = text.substr(1);
    EXPECT_TRUE(same(readfile(h.list()), h.loaded));
    const std::string now = attributesof(h.list());
    if (notkept.empty()) {
      EXPECT_EQ(now, before);
    } else {
      EXPECT_NE(now, before) << notkept;
    }
    // The case: the older backup cannot go, the list goes back as a
    // copy, and root can give it everything.
    if (sequence[k] == "unlink the older backup") {
      ++putback;
      EXPECT_EQ(notkept, "");
    }
  }
  EXPECT_EQ(putback, 1);
}

TEST(SaveTransaction, MemoryRunningOutAtAnyCallIsAFailureUndoneLikeTheOthers) {
  // Memory that runs out at any moment of the save, after files were made
  // too: the save returns failed with 203, everything undone and nothing
  // left open; once the new list was in place to stay, with the new list
  // and asbefore false.
  for (auto& route : saveroutes) {
    SCOPED_TRACE(route.what);
    host h;
    h.reset(true);
    h.load();
    const auto [code, sequence] = recordsave(h, route);
    ASSERT_EQ(code, saved);
    const std::string savedlist = reordered(h.loaded, 391, reversed(40));
    bool pastsave = false;
    aftersave after;
    for (std::size_t k = 0; k < sequence.size(); ++k) {
      SCOPED_TRACE("memory running out at call " + std::to_string(k + 1) + ", " + sequence[k]);
      h.reset(true);
      const std::set<std::string> before = listdir(h.dir.path);
      h.load();
      auto [outcome, text] = reporting([&](int report) {
        takeroute(route);
        faults.at = static_cast<int>(k + 1);
        faults.outofmemory = true;
        const std::size_t open = openfds();
        const plintago::saveoutcome o = save(h.on, h.areas);
        const std::string line = std::to_string(o.result) + " " + std::to_string(o.err) + " " +
                                 std::to_string(o.asbefore) + " " + std::to_string(openfds() == open) + " " + o.step;
        return tell(report, line) ? 0 : 1;
      });
      ASSERT_EQ(outcome, 0);
      pastsave |= after(sequence[k]);
      const std::string step = "saving " + h.on.bbsdir + "FAREAS.DAT";
      EXPECT_EQ(text, std::to_string(plintago::saveoutcome::failed) + " 203 " + (pastsave ? "0" : "1") + " 1 " + step);
      if (pastsave) {
        EXPECT_TRUE(same(readfile(h.list()), savedlist));
        EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
        EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
      } else {
        EXPECT_TRUE(same(readfile(h.list()), h.loaded));
        EXPECT_TRUE(same(readfile(h.bak()), h.older));
        EXPECT_EQ(listdir(h.dir.path), before);
      }
    }
  }
}

// The names of the calls a save that succeeds makes on a route, in order,
// each once.
std::vector<std::string> callsofasave(host& h, const saveroute& route) {
  h.reset(true);
  h.load();
  std::vector<std::string> names;
  for (const std::string& name : recordsave(h, route).calls)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

// A signal that ends the program, arriving before any call of a save: the
// save completes, then the signal ends the process, with no temporary
// name left. SIGXFSZ is left out: a save ignores it, so that a file size
// limit fails the write instead.
class SignalInASave : public ::testing::TestWithParam<int> {};

TEST_P(SignalInASave, TheSaveCompletesThenTheSignalEndsTheProcess) {
  const int sig = GetParam();
  for (const saveroute& route : {saveroutes[0], saveroutes[3]}) {
    SCOPED_TRACE(route.what);
    host h;
    const std::vector<std::string> calls = callsofasave(h, route);
    ASSERT_GT(calls.size(), 10u);
    const std::string savedlist = reordered(h.loaded, 391, reversed(40));
    for (const std::string& call : calls) {
      SCOPED_TRACE("the signal before " + call);
      h.reset(true);
      h.load();
      std::fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        takeroute(route);
        faults.raisebefore = call.c_str();
        faults.raisesignal = sig;
        _exit(h.savecode());
      }
      int status;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_TRUE(same(readfile(h.list()), savedlist));
      EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
      EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalInASave,
                         ::testing::Values(SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                           SIGPWR, SIGSYS, SIGTRAP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// A program fault during a save, before any of its calls: the process dies
// of it at once, and its way out puts the names the save made right, so
// that the two names hold whole files as the transaction promises (the
// new list only beside the backup of the loaded one) and no temporary
// name is left.
TEST(SaveTransaction, AFaultAnywhereLeavesNoNameAndBothListsWhole) {
  for (const saveroute& route : saveroutes) {
    SCOPED_TRACE(route.what);
    host h;
    const std::vector<std::string> calls = callsofasave(h, route);
    ASSERT_GT(calls.size(), 10u);
    const std::string savedlist = reordered(h.loaded, 391, reversed(40));
    bool sawsaved = false, sawloaded = false;
    for (const std::string& call : calls) {
      SCOPED_TRACE("a fault before " + call);
      h.reset(true);
      h.load();
      std::fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        rlimit nocore{0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        takeroute(route);
        faults.raisebefore = call.c_str();
        faults.raisesignal = SIGSEGV;
        _exit(h.savecode());
      }
      int status;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      EXPECT_EQ(WTERMSIG(status), SIGSEGV);
      const std::string list = readfile(h.list()), bak = readfile(h.bak());
      EXPECT_TRUE(list == h.loaded || list == savedlist) << list.size() << " bytes";
      EXPECT_TRUE(bak == h.older || bak == h.loaded) << bak.size() << " bytes";
      if (list == savedlist) {
        EXPECT_TRUE(same(bak, h.loaded));
      }
      sawsaved |= list == savedlist;
      sawloaded |= list == h.loaded;
      EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
    }
    EXPECT_TRUE(sawsaved);
    EXPECT_TRUE(sawloaded);
  }
}

// The binary form of a POSIX ACL as system.posix_acl_access holds it.
std::string aclbytes(const std::vector<std::array<uint32_t, 3>>& entries) {
  std::string b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return b;
}

std::string xattrof(const std::string& path, const char* name) {
  char buf[4096];
  ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : std::string(buf, static_cast<std::size_t>(n));
}

TEST(SaveTransaction, TheAclAndTheExtendedAttributesStay) {
  // user::rw-, user:daemon:rw-, group::r--, mask::rw-, other::r--: the
  // mode's group bits show the mask, which is wider than the group.
  const std::string acl = aclbytes({{0x01, 6, 0xffffffff}, {0x02, 6, 1}, {0x04, 4, 0xffffffff},
                                    {0x10, 6, 0xffffffff}, {0x20, 4, 0xffffffff}});
  for (int refusal : {0, EXDEV}) {
    SCOPED_TRACE(refusal ? "copied backup" : "linked backup");
    host h;
    h.reset(true);
    if (setxattr(h.list().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
      GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
    const mode_t mode = statof(h.list()).st_mode & 07777;
    ASSERT_EQ(mode, 0664u);
    h.load();
    faults.linkrefusal = refusal;
    const plintago::saveoutcome o = save(h.on, h.areas);
    faults.linkrefusal = 0;
    ASSERT_EQ(o.result, plintago::saveoutcome::saved) << o.step;
    EXPECT_TRUE(same(readfile(h.list()), reordered(h.loaded, 391, reversed(40))));
    EXPECT_EQ(xattrof(h.list(), "system.posix_acl_access"), acl);
    EXPECT_EQ(xattrof(h.list(), "user.plintago"), "kept");
    EXPECT_EQ(statof(h.list()).st_mode & 07777, mode);
    EXPECT_EQ(xattrof(h.bak(), "system.posix_acl_access"), acl);
    EXPECT_EQ(xattrof(h.bak(), "user.plintago"), "kept");
    EXPECT_EQ(statof(h.bak()).st_mode & 07777, mode);
  }
}

// A mount namespace of this test's own process, so that nothing mounted
// outlives it.
std::string ownmounts() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  return "";
}

TEST(SaveTransaction, ASymbolicLinkStaysALink) {
  struct { const char* what; bool tmpfs; int linkrefusal; } cases[] = {
      {"to another directory", false, 0},
      {"to another directory, no links", false, EXDEV},
      {"to another file system", true, 0},
  };
  bool mounts = false;
  std::string why;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    host h;
    tempdir elsewhere;
    if (c.tmpfs) {
      if (!mounts) why = ownmounts();
      mounts = why.empty();
      if (!mounts || mount("tmpfs", elsewhere.path.c_str(), "tmpfs", 0, "size=8m") != 0) {
        std::cout << "skipped " << c.what << ": " << (why.empty() ? std::strerror(errno) : why) << "\n";
        continue;
      }
    }
    h.reset(true);
    const std::string target = elsewhere / "shared.dat";
    ASSERT_EQ(rename(h.list().c_str(), target.c_str()) == 0 || (writefile(target, h.loaded), unlink(h.list().c_str())) == 0,
              true);
    ASSERT_EQ(symlink(target.c_str(), h.list().c_str()), 0);
    h.load();
    faults.linkrefusal = c.linkrefusal;
    const plintago::saveoutcome o = save(h.on, h.areas);
    faults.linkrefusal = 0;
    EXPECT_EQ(o.result, plintago::saveoutcome::saved) << o.step;
    struct stat named = statof(h.list());
    EXPECT_TRUE(S_ISLNK(named.st_mode));
    char to[4096];
    ssize_t n = readlink(h.list().c_str(), to, sizeof to);
    EXPECT_EQ(std::string(to, n > 0 ? static_cast<std::size_t>(n) : 0), target);
    EXPECT_TRUE(same(readfile(target), reordered(h.loaded, 391, reversed(40))));
    EXPECT_TRUE(S_ISREG(statof(h.bak()).st_mode));
    EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
    EXPECT_NE(statof(h.bak()).st_ino, statof(target).st_ino);
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
    EXPECT_EQ(listdir(elsewhere.path), std::set<std::string>{"shared.dat"});
    if (c.tmpfs) umount(elsewhere.path.c_str());
  }
}

TEST(SaveTransaction, AListBindMountedOverItselfFailsTheSaveAndKeepsTheOlderBackup) {
  std::string why = ownmounts();
  if (!why.empty()) GTEST_SKIP() << why;
  for (int refusal : {0, EINVAL}) {
    SCOPED_TRACE(refusal ? "renamed" : "exchanged");
    host h;
    h.reset(true);
    if (mount(h.list().c_str(), h.list().c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "cannot bind-mount: " << std::strerror(errno);
    const std::set<std::string> before = listdir(h.dir.path);
    h.load();
    faults.exchangerefusal = refusal;
    const plintago::saveoutcome o = save(h.on, h.areas);
    faults.exchangerefusal = 0;
    EXPECT_EQ(o.result, plintago::saveoutcome::failed);
    EXPECT_TRUE(o.asbefore);
    EXPECT_EQ(o.err, EBUSY);
    EXPECT_EQ(o.step, "replacing " + h.on.bbsdir + "FAREAS.DAT");
    EXPECT_TRUE(same(readfile(h.list()), h.loaded));
    EXPECT_TRUE(same(readfile(h.bak()), h.older));
    EXPECT_EQ(listdir(h.dir.path), before);
    umount(h.list().c_str());
  }
}

TEST(SaveTransaction, InAStickyDirectoryARootListIsRewrittenInPlaceOrFailsWithNothingGivenUp) {
  // A list of root's that the user may write: a new file could not be
  // root's, so the records are rewritten in place. The backup copy then
  // takes the backup name, which in a sticky directory only works over a
  // backup of the user's own; over root's the save fails and gives
  // nothing up.
  if (!runasroot()) GTEST_SKIP() << "needs root to make the files of two users";
  struct { const char* what; bool olderisroots; int code; } cases[] = {
      {"the older backup the user's", false, saved},
      {"the older backup root's", true, EPERM},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    host h;
    h.reset(true);
    ASSERT_EQ(chmod(h.dir.path.c_str(), 01777), 0);
    ASSERT_EQ(chmod(h.list().c_str(), 0666), 0);
    if (!c.olderisroots) {
      ASSERT_EQ(chown(h.bak().c_str(), nobody, nobody), 0);
    }
    const std::set<std::string> before = listdir(h.dir.path);
    const ino_t listinode = statof(h.list()).st_ino;
    int code = forked([&] {
      if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
        return 120;
      h.load();
      const plintago::saveoutcome o = save(h.on, h.areas);
      return o.result == plintago::saveoutcome::failed ? o.err : o.result == plintago::saveoutcome::refused ? refused : saved;
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(statof(h.list()).st_ino, listinode);
    EXPECT_EQ(statof(h.list()).st_uid, 0u);
    if (c.code == saved) {
      EXPECT_TRUE(same(readfile(h.list()), reordered(h.loaded, 391, reversed(40))));
      EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
      EXPECT_EQ(statof(h.bak()).st_uid, nobody);
    } else {
      EXPECT_TRUE(same(readfile(h.list()), h.loaded));
      EXPECT_TRUE(same(readfile(h.bak()), h.older));
      EXPECT_EQ(statof(h.bak()).st_uid, c.olderisroots ? 0u : nobody);
    }
    EXPECT_EQ(listdir(h.dir.path), before);
    chmod(h.dir.path.c_str(), 0755);
  }
}

TEST(SaveTransaction, TwoSavesAtOnceNeverLoseEitherList) {
  // Two programs loaded the same list and save their own orders at once,
  // one slowed at a step of its save: one saves, the other finds the list
  // changed.
  const char* steps[] = {"open the list", "write", "linkat", "exchange the backup", "exchange the list",
                         "unlink the older backup", "fsync the directory"};
  host h;
  std::vector<int> other = reversed(40);
  std::rotate(other.begin(), other.begin() + 7, other.end());
  for (int round = 0; round < 28; ++round) {
    const char* step = steps[round % 7];
    const bool firstslow = round % 2 == 0;
    SCOPED_TRACE(std::string("slowed before ") + step + (firstslow ? ", the first" : ", the second"));
    h.reset(true);
    h.on = usehost(h.dir);
    h.areas = loadlist(h.on, plintago::fareas);
    std::fflush(stdout);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
      pids[k] = fork();
      if (pids[k] == 0) {
        arrange(h.areas, k == 0 ? reversed(40) : other);
        if ((k == 0) == firstslow) {
          faults.pausebefore = step;
          faults.pausems = 40;
        } else {
          usleep(5000);
        }
        _exit(h.savecode());
      }
    }
    int codes[2];
    for (int k = 0; k < 2; ++k) {
      int status;
      waitpid(pids[k], &status, 0);
      codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_TRUE((codes[0] == saved && codes[1] == refused) || (codes[0] == refused && codes[1] == saved))
        << codes[0] << " " << codes[1];
    const std::string list = readfile(h.list());
    EXPECT_EQ(list, reordered(h.loaded, 391, codes[0] == saved ? reversed(40) : other));
    EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(SaveTransaction, AnAppendDuringTheSaveIsKeptAndTheSaveRefused) {
  // Through a descriptor opened before the save, at two moments: while the
  // save waits before it puts the new list in place, and while it flushes
  // the directory with the new list in place (the look after the list is
  // placed comes after that flush).
  const std::string more = hostwriter::fareafile(hostwriter::samplefareas(41)).substr(40 * 391);
  const std::string savedlist = reordered(hostwriter::fareafile(hostwriter::samplefareas(40)), 391, reversed(40));
  for (bool duringflush : {false, true}) {
    for (auto& route : saveroutes) {
      SCOPED_TRACE(std::string(route.what) + (duringflush ? ", during the flush" : ", before the list's step"));
      host h;
      h.reset(true);
      // The host's appending program has the list open from the start.
      int writer = open(h.list().c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(writer, 0);
      h.load();
      std::fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        takeroute(route);
        faults.pausebefore = duringflush ? "fsync the directory" : route.exchangerefusal ? "rename the list" : "exchange the list";
        faults.pausems = 300;
        _exit(h.savecode());
      }
      // The backup is the loaded list once the save waits before the
      // list's step; the list the new one once it flushes.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while ((duringflush ? readfile(h.list()) != savedlist : readfile(h.bak()) != h.loaded) &&
             std::chrono::steady_clock::now() < until)
        usleep(1000);
      ASSERT_EQ(write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
      close(writer);
      int status;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == refused) << status;
      EXPECT_TRUE(same(readfile(h.list()), h.loaded + more));
      EXPECT_TRUE(same(readfile(h.bak()), h.older));
      EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
    }
  }
}

}  // namespace
