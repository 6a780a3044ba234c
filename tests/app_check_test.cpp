// plintago --check on real host files in temporary directories, as root
// and as an ordinary user (setpriv with numeric ids): a healthy host says
// its state and ends with 0; each thing a sysop should know of ends with
// 1 and its line; a usage error with 2; and the host is left as it was,
// the times of every file included.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/leftovers.h"
#include "support/ptyrun.h"

using namespace testing_support;

namespace {

constexpr uid_t nobody = 65534;

// plintago with args on the host in dir, as root or as the ordinary user:
// exactly this environment, standard input from /dev/null, its output on
// a pipe, as a script or cron reads it.
headlessrun runcheck(const std::string& dir, const std::vector<std::string>& args, bool asuser) {
  return runheadless(args, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "PLINTAGO_KEEP=5", "CONCORD=" + dir}, "",
                     {.as = asuser ? std::optional<runas>(nobodyuser) : std::nullopt,
                      .in = stdinfrom::devnull,
                      .pipes = true});
}

// A host of 30 file areas and 20 mail areas, the file areas saved twice
// (reversed, then back), so that it has a backup and two generations.
struct checkhost {
  tempdir dir;
  std::string records;  // FAREAS.DAT as written
  checkhost() {
    EXPECT_EQ(system((std::string(MKHOST_BIN) + " " + dir.path + " 30 20 >/dev/null").c_str()), 0);
    for (int k = 0; k < 2; ++k) {
      std::string cmd = "env -i PATH=/usr/bin:/bin PLINTAGO_KEEP=5 CONCORD=" + dir.path + " " + PLINTAGO_BIN +
                        " --list fareas | tac | env -i PLINTAGO_KEEP=5 CONCORD=" + dir.path + " " + PLINTAGO_BIN +
                        " --order fareas - 2>/dev/null";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
    records = readfile(dir / "FAREAS.DAT");
  }
  std::string history() const { return dir / "plintago-history"; }
  // Everything in the host to the ordinary user, so that only what a
  // case takes away is out of its reach.
  void giveaway() const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) lchown(e.path().c_str(), nobody, nobody);
    lchown(dir.path.c_str(), nobody, nobody);
  }
};

bool canrunasuser() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

}  // namespace

TEST(Check, AHealthyHostSaysItsStateAndEndsWithZero) {
  for (bool asuser : {false, true}) {
    SCOPED_TRACE(asuser ? "as the ordinary user" : "as root");
    if (asuser && !canrunasuser()) continue;
    checkhost h;
    if (asuser) h.giveaway();
    const auto before = snapshot(h.dir.path);
    headlessrun r = runcheck(h.dir.path, {"--check"}, asuser);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "FAREAS.DAT: 30 areas, 11730 bytes\n"
              "FAREAS.BAK: a reorder of FAREAS.DAT; a restore would move 29 areas\n"
              "plintago-history: 2 generations of FAREAS.DAT, each a reorder of it\n"
              "MAREAS.DAT: 20 areas, 8100 bytes\n"
              "MAREAS.BAK: none yet (a save makes it)\n");
    // One list alone, in any case.
    headlessrun one = runcheck(h.dir.path, {"--check=MAREAS"}, asuser);
    EXPECT_EQ(one.code(), 0) << one.err;
    EXPECT_EQ(one.out, "MAREAS.DAT: 20 areas, 8100 bytes\nMAREAS.BAK: none yet (a save makes it)\n");
    headlessrun bad = runcheck(h.dir.path, {"--check", "xareas"}, asuser);
    EXPECT_EQ(bad.code(), 2);
    EXPECT_EQ(bad.err, "plintago: unexpected argument \"xareas\" after --check; plintago --help shows the usage\n");
    EXPECT_EQ(snapshot(h.dir.path), before);
  }
}

TEST(Check, EachFindingEndsWithOneAndItsLineAndChangesNothing) {
  const std::string dead = std::to_string(deadpid());
  struct {
    const char* what;
    std::function<void(const checkhost&)> make;
    std::string line;  // a line of stderr, whole
    bool onlyfareas;   // the finding is in the file areas: --check mareas finds nothing
    bool hostwide;     // ... or of the host: --check of either list finds it
  } cases[] = {
      {"a trailing part", [](const checkhost& h) { writefile(h.dir / "MAREAS.DAT", readfile(h.dir / "MAREAS.DAT") + "17 bytes of junk"); },
       "plintago: MAREAS.DAT ends in 16 bytes that make no whole record (a trailing part); a save keeps it in "
       "MAREAS.BAK, not in the new MAREAS.DAT",
       false, false},
      {"more areas than a list may hold",
       [](const checkhost& h) {
         std::string big;
         for (int k = 0; k < 15001; ++k) big += h.records.substr(0, 391);
         writefile(h.dir / "FAREAS.DAT", big);
       },
       "plintago: FAREAS.DAT holds 15001 areas, more than the 15000 plintago can move; it cannot be loaded", true, false},
      {"a control code in a name",
       [](const checkhost& h) {
         std::string d = h.records;
         d[2 * 391 + 8 + 2] = '\x07';
         writefile(h.dir / "FAREAS.DAT", d);
       },
       "plintago: FAREAS.DAT: 1 area whose name is not legible text (control codes, or a length past the field): 3",
       true, false},
      {"a name's length past its field",
       [](const checkhost& h) {
         std::string d = readfile(h.dir / "MAREAS.DAT");
         d[405 * 4 + 89] = static_cast<char>(200);
         d[405 * 6 + 89] = static_cast<char>(74);
         writefile(h.dir / "MAREAS.DAT", d);
       },
       "plintago: MAREAS.DAT: 2 areas whose names are not legible text (control codes, or a length past the field): 5, 7",
       false, false},
      {"a leftover of a save that died",
       [dead](const checkhost& h) { writefile(h.dir / (".FAREAS.DAT.plintago-" + dead + ".tmp"), h.records); },
       "plintago: 1 file left by saves that died; the next run of the editor, --order or --restore removes them", false, true},
      {"a leftover in the history",
       [dead](const checkhost& h) { writefile(h.history() + "/.FAREAS.DAT.plintago-" + dead + ".tmp", h.records); },
       "plintago: 1 file left by saves that died; the next run of the editor, --order or --restore removes them", false, true},
      {"the mark of a save that died in place",
       [dead](const checkhost& h) {
         struct stat list {}, st {};
         stat((h.dir / "FAREAS.DAT").c_str(), &list);
         stat((h.dir / "FAREAS.BAK").c_str(), &st);
         writefile(h.dir / (".FAREAS.DAT.plintago-" + dead + ".mark"), inplacemark(list, st));
       },
       "plintago: a save of FAREAS.DAT died while rewriting it in place (its mark is there); the next run puts the list "
       "back from FAREAS.BAK",
       false, true},
      {"a backup that is not a reorder",
       [](const checkhost& h) { writefile(h.dir / "FAREAS.BAK", h.records.substr(391) + hostwriter::farearecord({"Extra", "NEW"}, 9)); },
       "plintago: FAREAS.BAK is not a reorder of FAREAS.DAT (1 area only in FAREAS.DAT, 1 area only in it); plintago "
       "--restore fareas would refuse it",
       true, false},
      {"a generation that is not a reorder",
       [](const checkhost& h) { writefile(h.history() + "/FAREAS.20200101T000000Z.DAT", h.records.substr(0, 5 * 391)); },
       "plintago: generation 3 plintago-history/FAREAS.20200101T000000Z.DAT is not a reorder of FAREAS.DAT (25 areas "
       "only in FAREAS.DAT, 0 areas only in it); plintago --restore fareas 3 would refuse it",
       true, false},
      {"a history that is a file",
       [](const checkhost& h) {
         std::filesystem::remove_all(h.history());
         writefile(h.history(), "notes");
       },
       "", true, true},
      {"no mail areas", [](const checkhost& h) { unlink((h.dir / "MAREAS.DAT").c_str()); }, "", false, false},
  };
  for (auto& c : cases)
    for (bool asuser : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asuser ? ", as the ordinary user" : ", as root"));
      if (asuser && !canrunasuser()) continue;
      checkhost h;
      c.make(h);
      if (asuser) h.giveaway();
      const auto before = snapshot(h.dir.path);
      headlessrun r = runcheck(h.dir.path, {"--check"}, asuser);
      EXPECT_EQ(r.code(), 1) << r.out << r.err;
      std::string line = c.line;
      if (std::string(c.what) == "a history that is a file")
        line = "plintago: cannot read the history " + h.history() + ": Not a directory; --history and --restore fareas N "
               "cannot use it";
      if (std::string(c.what) == "no mail areas")
        line = "plintago: cannot load " + h.dir.path + "/MAREAS.DAT: No such file or directory";
      EXPECT_NE(("\n" + r.err).find("\n" + line + "\n"), std::string::npos) << r.err;
      // The other list alone is well, or holds the finding too.
      headlessrun other = runcheck(h.dir.path, {"--check", c.onlyfareas ? "mareas" : "fareas"}, asuser);
      EXPECT_EQ(other.code(), c.hostwide ? 1 : 0) << other.err;
      EXPECT_EQ(snapshot(h.dir.path), before);
    }
}

TEST(Check, AListOrDirectoryTheUserCannotWrite) {
  // The ordinary user: a list of mode 0444 and a directory of 0555.
  if (canrunasuser()) {
    checkhost h;
    h.giveaway();
    chmod((h.dir / "FAREAS.DAT").c_str(), 0444);
    const auto before = snapshot(h.dir.path);
    headlessrun r = runcheck(h.dir.path, {"--check"}, true);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "plintago: FAREAS.DAT cannot be written by this user: Permission denied; a save needs to write it\n");
    EXPECT_EQ(snapshot(h.dir.path), before);
    struct stat st {};
    stat(h.dir.path.c_str(), &st);
    chmod(h.dir.path.c_str(), 0555);
    const auto closed = snapshot(h.dir.path);
    headlessrun dir = runcheck(h.dir.path, {"--check", "mareas"}, true);
    EXPECT_EQ(dir.code(), 1);
    EXPECT_EQ(dir.err, "plintago: the host directory " + h.dir.path +
                           " cannot be written by this user: Permission denied; a save makes its files there\n");
    EXPECT_EQ(snapshot(h.dir.path), closed);
    chmod(h.dir.path.c_str(), st.st_mode & 07777);
  }
  // Root: a host on a file system mounted read-only.
  if (geteuid() == 0) {
    checkhost h;
    if (mount(h.dir.path.c_str(), h.dir.path.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "no bind mount";
    ASSERT_EQ(mount(nullptr, h.dir.path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    headlessrun r = runcheck(h.dir.path, {"--check", "fareas"}, false);
    umount(h.dir.path.c_str());
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "plintago: FAREAS.DAT cannot be written by this user: Read-only file system; a save needs to write it\n"
                     "plintago: the host directory " + h.dir.path +
                     " cannot be written by this user: Read-only file system; a save makes its files there\n");
  }
}

TEST(Check, ASaveAtWorkIsSaidAtOnceNotWaitedFor) {
  for (bool asuser : {false, true}) {
    SCOPED_TRACE(asuser ? "as the ordinary user" : "as root");
    if (asuser && !canrunasuser()) continue;
    checkhost h;
    if (asuser) h.giveaway();
    // The lock a save holds while it works.
    const int lock = open(h.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    headlessrun r = runcheck(h.dir.path, {"--check"}, asuser);
    close(lock);
    EXPECT_EQ(r.code(), 1);
    // The holder, as the system tells it, is this test.
    EXPECT_EQ(r.err, "plintago: another plintago (pid " + std::to_string(getpid()) +
                         ") is saving this host now; what dead saves left is not checked\n");
    // A save waits for a lock up to ten seconds; the check never does, so
    // its state lines came all the same.
    EXPECT_NE(r.out.find("FAREAS.DAT: 30 areas"), std::string::npos) << r.out;
  }
}

TEST(Check, AMarkTheUserCannotReadIsLeftAndSaid) {
  if (!canrunasuser()) GTEST_SKIP() << "needs root and setpriv";
  checkhost h;
  h.giveaway();
  // root's mark of a save that died, which the ordinary user cannot read.
  struct stat list {}, st {};
  stat((h.dir / "FAREAS.DAT").c_str(), &list);
  stat((h.dir / "FAREAS.BAK").c_str(), &st);
  const std::string mark = h.dir / (".FAREAS.DAT.plintago-" + std::to_string(deadpid()) + ".mark");
  writefile(mark, inplacemark(list, st));
  chmod(mark.c_str(), 0600);
  const auto before = snapshot(h.dir.path);
  headlessrun r = runcheck(h.dir.path, {"--check", "fareas"}, true);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err.rfind("plintago: FAREAS.DAT: a save that rewrote it in place was cut short and left its mark " + mark +
                            ", which was not acted on: ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(snapshot(h.dir.path), before);
}
