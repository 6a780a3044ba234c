// plintago --list fareas|mareas, run as a script runs it: stdout and stderr
// on pipes (or a file, or a terminal), on real host files in temporary
// directories. What it prints is compared with what the editor shows for
// the same file, and the host directory is checked byte for byte after it.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/ptyrun.h"
#include "support/sanitizer.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;
using hostwriter::area;

namespace {

constexpr uid_t nobody = 65534;

bool asroot() { return geteuid() == 0; }

// Every run here is as a script makes it: standard input from /dev/null,
// standard output and error on pipes read as they come, and SIGPIPE at its
// default (as in every headless run) whatever this process does with it;
// opts says what a case has otherwise.
headlessrun runprog(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    headlessopts opts = {}) {
  opts.in = stdinfrom::devnull;
  opts.pipes = true;
  return runheadless(args, env, "", opts);
}

// A run as nobody, when drop and this process is root (the one that can
// drop its rights), so that the permissions of the host's files bite.
headlessopts asnobody(bool drop = true) {
  return {.as = drop && asroot() ? std::optional<runas>(nobodyuser) : std::nullopt};
}

// The environment of a script: CONCORD (omitted when null) and the locale.
std::vector<std::string> listenv(const char* concord, const std::string& lang = "C.UTF-8") {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=" + lang};
  if (concord) env.push_back(std::string("CONCORD=") + concord);
  return env;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first n characters of UTF-8 text.
std::string firstchars(const std::string& s, int n) {
  std::size_t at = 0;
  for (int k = 0; k < n && at < s.size(); ++k) {
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  }
  return s.substr(0, at);
}

std::string longname() {
  std::string s;
  for (int i = 0; s.size() < 255; ++i) s += "Long area name, part " + std::to_string(i) + ". ";
  return s.substr(0, 255);
}

// The fixture: names and groups with every kind of byte the listing must
// show on one line, and enough areas for two pages of the editor.
std::vector<area> fixture() {
  std::vector<area> v = {
      {"Sysop uploads", "NEW"},
      {"Tab\there", "A"},
      {"CR\rLF\nESC\x1b[31m", ""},
      {longname(), "ABC"},
      {"Code 0 in the group", std::string("A\0B", 3)},
      {"Code 0 at the end", std::string("AB\0", 3)},
      {"Five-letter group", "FIVES"},
      {"Blank group", "  "},
      {"Leading blank", " X"},
      {"Box \xC4\xB3\xDB and \x01\x7F\xFF", "\xE0\x10"},
      {std::string("Nul\0inside", 10), "Z"},
      {"", "E"},
      {"Fidonet nodelists", "NET"},
  };
  for (int i = 14; i <= 26; ++i) v.push_back({"Area " + std::to_string(i), i % 2 ? "ODD" : "EV"});
  return v;
}

struct layout {
  const char* name;   // the word after --list
  const char* file;
  std::string (*data)(const std::vector<area>&);
};
const layout layouts[] = {{"fareas", "FAREAS.DAT", hostwriter::fareafile},
                          {"mareas", "MAREAS.DAT", hostwriter::mareafile}};

// The name of fixture area 4 as the mail layout stores it: the group field
// at byte 163 lies inside a name this long (its length byte 3, then "ABC").
std::string longmailname() {
  std::string n = longname();
  return n.substr(0, 73) + "\x03" "ABC" + n.substr(77);
}

// The lines the fixture gives, in UTF-8 and in 7-bit stand-ins.
std::vector<std::string> expectedlines(const layout& l, bool utf8) {
  std::string four = std::string(l.name) == "mareas" ? longmailname() : longname();
  std::string fourutf8 = four, four7 = four;
  if (std::string(l.name) == "mareas") {
    fourutf8.replace(73, 1, "\u2665");
    four7.replace(73, 1, "?");
  }
  std::vector<std::string> v;
  if (utf8) {
    v = {"1\tNEW\tSysop uploads",
         "2\tA\tTab\u25CBhere",
         "3\t\tCR\u266ALF\u25D9ESC\u2190[31m",
         "4\tABC\t" + fourutf8,
         "5\tA B\tCode 0 in the group",
         "6\tAB\tCode 0 at the end",
         "7\tFIV\tFive-letter group",
         "8\t\tBlank group",
         "9\t X\tLeading blank",
         "10\t\u03B1\u25BA\tBox \u2500\u2502\u2588 and \u263A\u2302\u00A0",
         "11\tZ\tNul inside",
         "12\tE\t",
         "13\tNET\tFidonet nodelists"};
  } else {
    v = {"1\tNEW\tSysop uploads",
         "2\tA\tTab?here",
         "3\t\tCR?LF?ESC<[31m",
         "4\tABC\t" + four7,
         "5\tA B\tCode 0 in the group",
         "6\tAB\tCode 0 at the end",
         "7\tFIV\tFive-letter group",
         "8\t\tBlank group",
         "9\t X\tLeading blank",
         "10\t?>\tBox -|# and ?? ",
         "11\tZ\tNul inside",
         "12\tE\t",
         "13\tNET\tFidonet nodelists"};
  }
  for (int i = 14; i <= 26; ++i) v.push_back(std::to_string(i) + "\t" + (i % 2 ? "ODD" : "EV") + "\tArea " + std::to_string(i));
  return v;
}

// A host directory with both list files of the fixture.
struct fixturehost {
  tempdir dir;
  fixturehost() {
    for (const auto& l : layouts) writefile(dir / l.file, l.data(fixture()));
  }
};

// Every line of a listing is one area: two tabs, a newline at its end, and
// no other control byte (nor any byte above 127 in 7-bit).
void expectonelineeach(const std::string& out, std::size_t areas, bool sevenbit) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  std::size_t newlines = 0, tabs = 0;
  for (char byte : out) {
    unsigned char c = static_cast<unsigned char>(byte);
    newlines += c == '\n';
    tabs += c == '\t';
    if (c != '\n' && c != '\t') {
      ASSERT_GE(c, 32) << "control byte " << int(c);
      ASSERT_NE(c, 127);
    }
    if (sevenbit) {
      ASSERT_LT(c, 128);
    }
  }
  EXPECT_EQ(newlines, areas);
  EXPECT_EQ(tabs, 2 * areas);
}

}  // namespace

TEST(Listing, EachAreaIsOneLineOfPositionGroupAndWholeName) {
  struct {
    const char* lang;
    bool utf8;
  } locales[] = {{"C.UTF-8", true}, {"en_US.UTF-8", true}, {"C", false}, {"en_US.ISO-8859-1", false}};
  for (const auto& l : layouts)
    for (const auto& loc : locales) {
      SCOPED_TRACE(std::string(l.name) + ", LANG=" + loc.lang);
      fixturehost h;
      auto before = snapshot(h.dir.path);
      headlessrun r = runprog({"--list", l.name}, listenv(h.dir.path.c_str(), loc.lang));
      EXPECT_FALSE(r.blocked);
      EXPECT_EQ(r.code(), 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(lines(r.out), expectedlines(l, loc.utf8));
      expectonelineeach(r.out, fixture().size(), !loc.utf8);
      EXPECT_EQ(snapshot(h.dir.path), before) << "the host directory changed";
    }
}

TEST(Listing, ShowsWhatTheEditorShowsForTheSameFile) {
  using namespace keys;
  for (const char* lang : {"C.UTF-8", "en_US.UTF-8", "C", "en_US.ISO-8859-1"})
    for (int which = 0; which < 2; ++which) {
      const layout& l = layouts[which];
      SCOPED_TRACE(std::string(l.name) + ", LANG=" + lang);
      fixturehost h;
      headlessrun r = runprog({"--list", l.name}, listenv(h.dir.path.c_str(), lang));
      ASSERT_EQ(r.code(), 0) << r.err;
      std::vector<std::string> listed = lines(r.out);
      ASSERT_EQ(listed.size(), fixture().size());

      auto env = progenv(h.dir.path.c_str());
      for (auto& e : env)
        if (e.rfind("LANG=", 0) == 0) e = std::string("LANG=") + lang;
      ptyprog p({PLINTAGO_BIN}, env);
      ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
      p.send(which == 0 ? enter : down + enter);
      ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
      std::vector<bool> seen(listed.size() + 1, false);
      // The first page, then the last one.
      for (const std::string& key : {std::string(), end}) {
        if (!key.empty()) {
          p.send(key);
          // End puts the last area on the bottom row.
          ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(2, 23, 5) == "   26"; })) << p.screen().dump();
        }
        p.settle(100);
        const vtscreen& s = p.screen();
        for (int row = 5; row <= 23; ++row) {
          std::string pos = s.text(2, row, 5);
          while (!pos.empty() && pos.front() == ' ') pos.erase(0, 1);
          ASSERT_FALSE(pos.empty()) << "row " << row << "\n" << s.dump();
          std::size_t n = std::stoul(pos);
          ASSERT_GE(n, 1u);
          ASSERT_LE(n, listed.size());
          seen[n] = true;
          std::vector<std::string> f = fields(listed[n - 1]);
          ASSERT_EQ(f.size(), 3u) << listed[n - 1];
          SCOPED_TRACE("area " + pos);
          EXPECT_EQ(f[0], pos);
          EXPECT_EQ(f[1], rtrim(s.text(8, row, 3)));
          EXPECT_EQ(rtrim(firstchars(f[2], 60)), rtrim(s.text(14, row, 60)));
        }
      }
      for (std::size_t n = 1; n <= listed.size(); ++n) EXPECT_TRUE(seen[n]) << "area " << n << " was not on a page";
    }
}

TEST(Listing, ATrailingPartIsNotListedAndOneLineSaysHowManyBytesWereLeft) {
  struct {
    const char* list;
    const char* file;
    std::string data;
    std::size_t areas;
    const char* bytes;
  } cases[] = {
      {"fareas", "FAREAS.DAT", hostwriter::fareafile(fixture()).substr(0, 800), 2, "18 bytes"},
      {"fareas", "FAREAS.DAT", hostwriter::fareafile(fixture()).substr(0, 390), 0, "390 bytes"},
      {"mareas", "MAREAS.DAT", hostwriter::mareafile(fixture()).substr(0, 405 * 3 + 1), 3, "1 byte"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.data.size()) + " bytes");
    tempdir dir;
    writefile(dir / c.file, c.data);
    auto before = snapshot(dir.path);
    headlessrun r = runprog({"--list", c.list}, listenv(dir.path.c_str()));
    EXPECT_EQ(r.code(), 0);
    std::vector<std::string> want = expectedlines(c.list == std::string("fareas") ? layouts[0] : layouts[1], true);
    want.resize(c.areas);
    EXPECT_EQ(lines(r.out), want);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(std::string(" ") + c.bytes + " "), std::string::npos) << r.err;
    // Lines on stderr name the system's paths.
    EXPECT_NE(r.err.find(dir.path + "/" + c.file), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

TEST(Listing, MoreThan15000AreasAreAllListed) {
  tempdir dir;
  const std::string data = hostwriter::fareafile(hostwriter::numberedareas(15001));
  writefile(dir / "FAREAS.DAT", data);
  headlessrun r = runprog({"--list", "fareas"}, listenv(dir.path.c_str()));
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), 15001u);
  const char* groups[] = {"A", "BB", "CCC", "", "DDD"};
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string want = std::to_string(i + 1) + "\t" + groups[i % 5] + "\tArea " + std::to_string(i + 1);
    ASSERT_EQ(got[i], want);
  }
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), data);
}

TEST(Listing, AReadOnlyFileInAReadOnlyDirectoryAsAnUnprivilegedUser) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    fixturehost h;
    if (asroot()) {
      ASSERT_EQ(chown(h.dir.path.c_str(), nobody, nobody), 0);
      for (const auto& m : layouts) ASSERT_EQ(chown((h.dir / m.file).c_str(), nobody, nobody), 0);
    }
    for (const auto& m : layouts) ASSERT_EQ(chmod((h.dir / m.file).c_str(), 0444), 0);
    ASSERT_EQ(chmod(h.dir.path.c_str(), 0555), 0);
    auto before = snapshot(h.dir.path);
    // The permissions bite for the user the listing runs as: a write to
    // the file or the directory is refused.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (asroot() && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
      bool filerefused = open((h.dir / l.file).c_str(), O_RDWR) < 0 && errno == EACCES;
      bool dirrefused = open((h.dir / "NEW").c_str(), O_WRONLY | O_CREAT, 0644) < 0 && errno == EACCES;
      _exit(filerefused && dirrefused ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the permissions do not bite";

    headlessrun r = runprog({"--list", l.name}, listenv(h.dir.path.c_str()), asnobody());
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), expectedlines(l, true));
    EXPECT_EQ(snapshot(h.dir.path), before);
  }
}

TEST(Listing, ConcordIsFoundAsAtStartUp) {
  fixturehost h;
  struct {
    const char* what;
    std::vector<std::string> env;
  } cases[] = {
      {"lower-case name", {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "concord=" + h.dir.path}},
      {"ending in a backslash", listenv((h.dir.path + "\\").c_str())},
      {"ending in a slash", listenv((h.dir.path + "/").c_str())},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    headlessrun r = runprog({"--list", "fareas"}, c.env);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(lines(r.out), expectedlines(layouts[0], true));
  }
}

TEST(Listing, AListFileNamedInAnotherCaseIsListed) {
  struct {
    const layout& l;
    const char* stored;  // the name the host directory holds
  } cases[] = {{layouts[0], "fareas.dat"}, {layouts[1], "Mareas.Dat"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    tempdir dir;
    writefile(dir / c.stored, c.l.data(fixture()));
    auto before = snapshot(dir.path);
    headlessrun r = runprog({"--list", c.l.name}, listenv(dir.path.c_str()));
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(lines(r.out), expectedlines(c.l, true));
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

TEST(Listing, TwoNamesThatDifferOnlyInCaseCountAsMissing) {
  tempdir dir;
  writefile(dir / "fareas.dat", hostwriter::fareafile(fixture()));
  writefile(dir / "Fareas.dat", hostwriter::fareafile(fixture()));
  headlessrun r = runprog({"--list", "fareas"}, listenv(dir.path.c_str()));
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> err = lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_EQ(err[0], "Error loading " + dir.path + "/FAREAS.DAT !");
  EXPECT_NE(err[1].find("Fareas.dat"), std::string::npos) << err[1];
  EXPECT_NE(err[1].find("fareas.dat"), std::string::npos) << err[1];
}

TEST(Listing, ConcordMissingOrEmptyGivesTheMessageOnStderrAndOne) {
  for (const char* concord : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(concord ? "empty" : "missing");
    headlessrun r = runprog({"--list", "mareas"}, listenv(concord));
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error: CONCORD-variable missing in environment!\n") + "plintago: " +
                         (concord ? "CONCORD is empty" : "no CONCORD in the environment (its name in any case)") +
                         "; it names the host directory, the one that holds FAREAS.DAT and MAREAS.DAT: "
                         "CONCORD=/path/to/host plintago\n");
  }
}

TEST(Listing, AListFileThatCannotBeReadGivesTheLoadMessageAndTheReason) {
  struct {
    const char* what;
    const char* list;
    const char* file;
    std::function<void(const tempdir&)> make;
    std::string tail;  // behind the directory in CONCORD
    const char* reason;
    bool asnobody = false;
    const char* next = "";  // what the line behind the reason begins with, "" for none
  } cases[] = {
      {"missing directory", "fareas", "FAREAS.DAT", [](const tempdir&) {}, "/nowhere",
       "/nowhere, the directory CONCORD names, does not exist", false, "plintago: CONCORD names the host directory"},
      {"missing file", "mareas", "MAREAS.DAT",
       [](const tempdir& d) { writefile(d / "FAREAS.DAT", hostwriter::fareafile(fixture())); }, "",
       "No such file or directory", false, "plintago: no MAREAS.DAT in "},
      {"directory", "fareas", "FAREAS.DAT", [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, "\\",
       "directory"},
      {"FIFO", "mareas", "MAREAS.DAT", [](const tempdir& d) { mkfifo((d / "MAREAS.DAT").c_str(), 0644); }, "",
       "not a regular file"},
      {"device", "fareas", "FAREAS.DAT", [](const tempdir& d) { symlink("/dev/zero", (d / "FAREAS.DAT").c_str()); }, "",
       "not a regular file"},
      {"unreadable file", "fareas", "FAREAS.DAT",
       [](const tempdir& d) {
         writefile(d / "FAREAS.DAT", hostwriter::fareafile(fixture()));
         chmod((d / "FAREAS.DAT").c_str(), 0200);
         if (asroot()) {
           if (chown(d.path.c_str(), nobody, nobody) != 0 || chown((d / "FAREAS.DAT").c_str(), nobody, nobody) != 0)
             throw std::runtime_error("chown failed");
         }
       },
       "", "Permission denied", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    c.make(dir);
    auto before = snapshot(dir.path);
    std::string concord = dir.path + c.tail;
    headlessrun r = runprog({"--list", c.list}, listenv(concord.c_str()), asnobody(c.asnobody));
    EXPECT_FALSE(r.blocked);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, "");
    // On stderr bbsdir is the system's path: its backslashes separators.
    std::string bbsdir = concord.back() == '\\' ? concord : concord + "\\";
    std::replace(bbsdir.begin(), bbsdir.end(), '\\', '/');
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), *c.next ? 3u : 2u) << r.err;
    EXPECT_EQ(err[0], "Error loading " + bbsdir + c.file + " !");
    EXPECT_NE(err[1].find(c.reason), std::string::npos) << err[1];
    if (*c.next) {
      EXPECT_EQ(err[2].rfind(c.next, 0), 0u) << err[2];
      EXPECT_NE(err[2].find("CONCORD=/path/to/host plintago"), std::string::npos) << err[2];
    }
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

TEST(Listing, AClosedPipeEndsTheListingQuietlyWithZero) {
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::numberedareas(15001)));
  // The reader takes the first line and goes, long before the listing is
  // written (it is many times what a pipe holds).
  headlessrun r = runprog({"--list", "fareas"}, listenv(dir.path.c_str()), {.closeafter = 1});
  EXPECT_FALSE(r.blocked);
  EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 9), "1\tA\tArea ");

  // The same as a sysop types it.
  std::string cmd = "bash -c 'trap - PIPE; CONCORD=\"" + dir.path + "\" \"" + PLINTAGO_BIN +
                    "\" --list fareas 2>\"" + dir.path + "/err\" | head -1; echo \"${PIPESTATUS[0]}\"'";
  EXPECT_EQ(runshell(cmd), "1\tA\tArea 1\n0\n");
  EXPECT_EQ(readfile(dir / "err"), "");
}

TEST(Listing, AWriteErrorEndsWithALineOnStderrAndOne) {
  for (int n : {3, 15001}) {
    SCOPED_TRACE(std::to_string(n) + " areas");
    tempdir dir;
    writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::numberedareas(n)));
    headlessrun r = runprog({"--list", "fareas"}, listenv(dir.path.c_str()), {.stdoutto = "/dev/full"});
    EXPECT_EQ(r.code(), 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
  }
}

TEST(Listing, OnATerminalItLeavesTheTerminalsModesAlone) {
  fixturehost h;
  tempdir scratch;
  auto before = snapshot(h.dir.path);
  std::string script = "stty -g > " + scratch / "before" + "; " + PLINTAGO_BIN + " --list fareas; echo \"rc=$?\"; stty -g > " +
                       scratch / "after" + "; printf DONE; sleep 0.3";
  ptyprog p({"/bin/sh", "-c", script}, progenv(h.dir.path.c_str()));
  ASSERT_TRUE(p.waitfortext("DONE", 8000)) << p.screen().dump();
  EXPECT_EQ(readfile(scratch / "before"), readfile(scratch / "after"));
  EXPECT_NE(p.screen().dump().find("rc=0"), std::string::npos) << p.screen().dump();
  // Nothing but the listing: no escape sequence, the lines as they are
  // (the terminal's own output processing turns each newline into CR LF).
  EXPECT_EQ(p.output().find('\x1b'), std::string::npos);
  EXPECT_NE(p.output().find("\r\n13\tNET\tFidonet nodelists\r\n"), std::string::npos);
  EXPECT_EQ(snapshot(h.dir.path), before);
}

TEST(Listing, MemoryThatRunsOutEndsWithTheRuntimeErrorReport) {
  SKIP_UNDER_SANITIZER(outofmemory);
  // Ever less address space, from far more than a listing needs down to
  // where the listing's own buffers no longer fit: each run lists the whole
  // list, or ends with the report (203) and has listed nothing; none is
  // killed by an uncaught exception. The sweep stops well above the room
  // the program needs to start at all.
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::numberedareas(3000)));
  const headlessrun full = runprog({"--list", "fareas"}, listenv(dir.path.c_str()));
  ASSERT_EQ(full.code(), 0) << full.err;
  const std::string report = "Runtime error 203: listing " + dir.path + "/FAREAS.DAT: out of memory\n";
  int reports = 0, listed = 0;
  for (rlim_t limit = 32u << 20; limit > (1u << 20) && reports < 4; limit -= 64u << 10) {
    SCOPED_TRACE(std::to_string(limit >> 10) + " KiB of address space");
    headlessrun r = runprog({"--list", "fareas"}, listenv(dir.path.c_str()), {.addressspace = limit});
    ASSERT_FALSE(r.blocked);
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.err;
    if (r.code() == 0) {
      ++listed;
      EXPECT_EQ(r.out, full.out);
      EXPECT_EQ(r.err, "");
      continue;
    }
    ASSERT_EQ(r.code(), 203) << r.err;
    EXPECT_EQ(r.err, report);
    EXPECT_EQ(r.out, "");
    ++reports;
  }
  EXPECT_GT(listed, 0);
  EXPECT_EQ(reports, 4);
}

// The lines on standard error name the host directory; a CONCORD that
// holds an OSC title sequence and a clear-screen sequence must not drive
// the terminal that shows them: every control byte shows as "?".
TEST(Listing, ControlBytesOfConcordShowAsQuestionMarksOnStderr) {
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
  struct {
    const char* what;
    bool withlist;  // a list file with a trailing part; otherwise none
  } cases[] = {{"the load message and the reason", false}, {"the trailing part", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    const std::string host = dir / hostile;
    ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
    if (c.withlist) writefile(host + "/FAREAS.DAT", hostwriter::fareafile(fixture()).substr(0, 800));
    headlessrun r = runprog({"--list", "fareas"}, listenv(host.c_str()));
    EXPECT_EQ(r.code(), c.withlist ? 0 : 1);
    ASSERT_FALSE(r.err.empty());
    for (char byte : r.err) {
      unsigned char b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 32 || b == '\n') << "control byte " << int(b) << " in " << r.err;
    }
    EXPECT_NE(r.err.find(dir.path + "/?]0;owned??[2J/FAREAS.DAT"), std::string::npos) << r.err;
    // Without a list: the load message, the reason and what was looked for.
    EXPECT_EQ(lines(r.err).size(), c.withlist ? 1u : 3u) << r.err;
  }
}
