// The lines after the editor's saves: whichever way the program ends after
// a save (the exit banner, a list that cannot be loaded, a signal, a
// run-time error), standard error says what each save of the run did,
// once the terminal is given back, and where the trailing part of a list
// file really went. Saves are made through a pseudo-terminal with the keys
// a terminal sends; standard error goes to a file of its own, compared
// line for line, and the host files byte for byte.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/sanitizer.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr std::size_t fsize = 391, msize = 405;

// Area 1 of n moved to the end.
std::vector<int> firsttoend(int n) {
  std::vector<int> v;
  for (int k = 2; k <= n; ++k) v.push_back(k);
  v.push_back(1);
  return v;
}

// The lines of a save whose backup is still there: a first area of
// total moved to the end is one area moved.
using linelist = std::vector<std::string>;
linelist savedlines(const char* list, const char* word, const std::string& generation = "") {
  const std::string l = list;
  return {"plintago: " + l + ".DAT saved: 1 area moved; undo: plintago --restore " + word,
          "plintago: the list as it was is in " + l + ".BAK" + (generation.empty() ? "" : " and " + generation)};
}
linelist operator+(linelist a, const linelist& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The environment of the program on host; keep, when given, is
// PLINTAGO_KEEP: the generations of each list a save keeps (0: none, so
// that the lines name the backup alone).
std::vector<std::string> hostenv(const tempdir& host, const char* keep) {
  std::vector<std::string> env = progenv(host.path.c_str());
  if (keep) env.push_back(std::string("PLINTAGO_KEEP=") + keep);
  return env;
}

// The program on a host, its standard error in a file.
struct session {
  tempdir errs;
  ptyprog p;
  explicit session(const tempdir& host, const char* keep = "0")
      : p({"/bin/sh", "-c", std::string("ulimit -c 0; exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"},
          hostenv(host, keep)) {}
  std::string err() const { return readfile(errs / "stderr"); }

  // From the menu: opens the file areas (or the mail areas).
  void open(bool mail) {
    using namespace keys;
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.send(mail ? down + enter : enter);
  }
  // From the menu: area 1 of the list moved to the end, saved, back at the menu.
  void movefirsttoend(bool mail) {
    open(mail);
    ASSERT_NO_FATAL_FAILURE(savefirsttoend(p));
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  }
};

// The address space of pid now, from /proc.
rlim_t vmsize(pid_t pid) {
  const std::string status = readfile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmSize:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 7)) * 1024;
}

}  // namespace

TEST(SaveNotes, AListThatCannotBeLoadedAfterASaveStillSaysTheSave) {
  tempdir host;
  const std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
  writefile(host / "FAREAS.DAT", files);
  session s(host);
  s.movefirsttoend(false);
  s.open(true);  // there is no MAREAS.DAT
  const int status = s.p.waitexit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string mareas = host.path + "\\MAREAS.DAT";
  EXPECT_EQ(s.p.screen().rowtext(1), "Error loading " + mareas + " !") << s.p.screen().dump();
  EXPECT_EQ(lines(s.err()),
            (savedlines("FAREAS", "fareas") + linelist{
                "plintago: cannot load " + host.path + "/MAREAS.DAT: No such file or directory",
                "plintago: no MAREAS.DAT in " + host.path +
                    " (in any case of its letters); CONCORD names the host directory, the one that holds FAREAS.DAT and "
                    "MAREAS.DAT: CONCORD=/path/to/host plintago"}));
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), inorder(files, fsize, firsttoend(30)));
  EXPECT_EQ(readfile(host / "FAREAS.BAK"), files);
}

TEST(SaveNotes, ASignalThatEndsTheProgramAfterASaveStillSaysTheSave) {
  struct {
    int sig;
    bool inlist;  // the other list open in the editor, else the menu
  } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGHUP, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.inlist ? ", in the mail areas" : ", at the menu"));
    tempdir host;
    const std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
    const std::string mails = hostwriter::mareafile(hostwriter::samplemareas(20));
    writefile(host / "FAREAS.DAT", files);
    writefile(host / "MAREAS.DAT", mails);
    session s(host);
    s.movefirsttoend(false);
    if (c.inlist) {
      s.open(true);
      ASSERT_TRUE(s.p.waitfortext("Group Name")) << s.p.screen().dump();
    }
    s.p.settle(100);
    kill(s.p.childpid(), c.sig);
    const int status = s.p.waitexit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(lines(s.err()), savedlines("FAREAS", "fareas"));
    // On the terminal the line stands below the screen, after the terminal
    // was given back.
    const std::string shown = s.p.output();
    EXPECT_EQ(shown.find("plintago:"), std::string::npos) << "stderr went to the terminal";
    EXPECT_EQ(readfile(host / "FAREAS.DAT"), inorder(files, fsize, firsttoend(30)));
    EXPECT_EQ(readfile(host / "MAREAS.DAT"), mails);
  }
}

// SIGTERM in the middle of an editor save (at its first flush): the save
// completes, its line is written, and then the signal ends the program.
TEST(SaveNotes, ASignalDuringAnEditorSaveWaitsForTheSaveAndItsLine) {
  tempdir host;
  const std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
  writefile(host / "FAREAS.DAT", files);
  tempdir errs;
  std::vector<std::string> env = hostenv(host, "0");
  env.push_back("LD_PRELOAD=" + preload(TERMONFSYNC_LIB));
  ptyprog p({"/bin/sh", "-c", std::string("ulimit -c 0; exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"}, env);
  using namespace keys;
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(enter);
  ASSERT_NO_FATAL_FAILURE(savefirsttoend(p));
  const int status = p.waitexit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(lines(readfile(errs / "stderr")), savedlines("FAREAS", "fareas"));
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), inorder(files, fsize, firsttoend(30)));
  EXPECT_EQ(readfile(host / "FAREAS.BAK"), files);
}

TEST(SaveNotes, ARuntimeErrorAfterASaveStillSaysTheSaveBeforeTheReport) {
  SKIP_UNDER_SANITIZER(outofmemory);
  tempdir host;
  const std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
  const std::string mails = hostwriter::mareafile(hostwriter::numberedareas(15000));
  writefile(host / "FAREAS.DAT", files);
  writefile(host / "MAREAS.DAT", mails);
  session s(host);
  s.movefirsttoend(false);
  // Too little memory left for the mail areas' 6 MB: the load runs out.
  struct rlimit lim {};
  ASSERT_EQ(prlimit(s.p.childpid(), RLIMIT_AS, nullptr, &lim), 0);
  lim.rlim_cur = vmsize(s.p.childpid()) + (1u << 20);
  ASSERT_EQ(prlimit(s.p.childpid(), RLIMIT_AS, &lim, nullptr), 0);
  s.open(true);
  const int status = s.p.waitexit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 203);
  EXPECT_EQ(lines(s.err()), (savedlines("FAREAS", "fareas") +
                             linelist{"Runtime error 203: loading " + host.path + "/MAREAS.DAT: out of memory"}));
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), inorder(files, fsize, firsttoend(30)));
  EXPECT_EQ(readfile(host / "MAREAS.DAT"), mails);
}

namespace {

// The generations of list in the host's history, oldest first, as the
// lines name them ("plintago-history/FAREAS.20261225T101500Z.DAT").
std::vector<std::string> generations(const tempdir& host, const std::string& list) {
  std::vector<std::string> found;
  if (!fileexists(host / "plintago-history")) return found;
  for (const std::string& name : dirnames(host / "plintago-history"))
    if (name.rfind(list + ".", 0) == 0) found.push_back("plintago-history/" + name);
  // By the second of the save, then by the counter behind it of a second
  // that saw more than one ("FAREAS.20261225T101500Z-2.DAT" after
  // "FAREAS.20261225T101500Z.DAT").
  auto key = [](const std::string& name) {
    const std::size_t z = name.rfind('Z');
    const std::size_t dash = name.find('-', z);
    return std::make_pair(name.substr(0, z), dash == std::string::npos ? 1 : std::stoi(name.substr(dash + 1)));
  };
  std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return found;
}

}  // namespace

TEST(SaveNotes, EverySaveOfTheRunIsSaidAndATrailingPartWhereItReallyIs) {
  // The file areas end in 9 bytes that make no whole record. The first
  // save keeps them in the backup; the second save of the list makes the
  // first save's list, whole records only, the backup. The 9 bytes are
  // then where the first save's generation is, if one was kept and a
  // later save did not remove it, else nowhere: the lines say which. A
  // save of the mail areas between them keeps its own backup.
  struct {
    const char* keep;  // PLINTAGO_KEEP, or null: as many as the program keeps unless told
    int generations;   // of the file areas, left after the run
  } cases[] = {{"0", 0}, {"1", 1}, {nullptr, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string("generations kept: ") + (c.keep ? c.keep : "unset"));
    tempdir host;
    const std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
    const std::string trailing = "TRAILING!";
    const std::string mails = hostwriter::mareafile(hostwriter::samplemareas(20));
    writefile(host / "FAREAS.DAT", files + trailing);
    writefile(host / "MAREAS.DAT", mails);
    session s(host, c.keep);
    s.movefirsttoend(false);
    s.movefirsttoend(true);
    s.movefirsttoend(false);
    s.p.sendesc();
    const int status = s.p.waitexit(15000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string firstsave = inorder(files, fsize, firsttoend(30));
    std::vector<int> twice = firsttoend(30);
    twice.push_back(twice.front());
    twice.erase(twice.begin());
    EXPECT_EQ(readfile(host / "FAREAS.DAT"), inorder(files, fsize, twice));
    EXPECT_EQ(readfile(host / "FAREAS.BAK"), firstsave);
    EXPECT_EQ(readfile(host / "MAREAS.DAT"), inorder(mails, msize, firsttoend(20)));
    EXPECT_EQ(readfile(host / "MAREAS.BAK"), mails);

    const std::vector<std::string> fgens = generations(host, "FAREAS"), mgens = generations(host, "MAREAS");
    ASSERT_EQ(fgens.size(), static_cast<std::size_t>(c.generations));
    // Where the 9 bytes are: in the first save's generation alone, if it
    // is still there.
    linelist first = {"plintago: FAREAS.DAT saved: 1 area moved"};
    const std::string replaced = "plintago: a later save of FAREAS.DAT replaced the backup of this one";
    std::string bytes = "plintago: the 9 bytes past its last record ";
    linelist mailsaved = savedlines("MAREAS", "mareas"), lastsaved = savedlines("FAREAS", "fareas");
    if (c.generations == 2) {
      EXPECT_TRUE(readfile(host / fgens[0]) == files + trailing) << fgens[0];
      EXPECT_TRUE(readfile(host / fgens[1]) == firstsave) << fgens[1];
      first = {first[0] + "; undo: plintago --restore fareas 2", "plintago: the list as it was is in " + fgens[0]};
      bytes += "are in " + fgens[0];
      lastsaved = savedlines("FAREAS", "fareas", fgens[1]);
    } else if (c.generations == 1) {
      // The second save removed the first one's generation, the one that
      // held the 9 bytes.
      EXPECT_TRUE(readfile(host / fgens[0]) == firstsave) << fgens[0];
      bytes += "were in its backup and generation, both gone now";
      lastsaved = savedlines("FAREAS", "fareas", fgens[0]);
    } else {
      bytes += "were kept in FAREAS.BAK only: in no file now";
    }
    if (c.generations > 0) {
      ASSERT_EQ(mgens.size(), 1u);
      mailsaved = savedlines("MAREAS", "mareas", mgens[0]);
    }
    for (const std::string& name : {std::string("FAREAS.DAT"), std::string("FAREAS.BAK")})
      EXPECT_EQ(readfile(host / name).find(trailing), std::string::npos) << name;
    EXPECT_EQ(lines(s.err()), (first + linelist{replaced, bytes} + mailsaved + lastsaved));
  }
}
