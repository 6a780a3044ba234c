// A list that cannot be loaded, chosen in the menu of the program: its
// message alone on row 1 of a screen cleared in black, light grey on
// black, the cursor at the start of the next line; the reason on stderr;
// exit code 1; the host directory untouched.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

namespace {

using namespace testing_support;

constexpr int lightgrey = 7, black = 0;

std::set<std::string> names(const std::string& dir) { return dirnames(dir); }

// Runs the program with CONCORD concord (in directory cwd, when given; as
// the unprivileged user with asnobody), chooses the file areas (or, with
// mail, the mail areas), and checks how it ends: text alone on row 1, the
// lines said on its stderr (a file of its own, so that the screen shows the
// program's output alone).
void expectmessage(const std::string& concord, bool mail, bool asnobody, const std::string& text,
                   const std::vector<std::string>& said, const std::string& cwd = "") {
  tempdir errs;
  ASSERT_EQ(chmod(errs.path.c_str(), 0777), 0);
  const std::string errfile = errs / "stderr";
  const std::string prefix = asnobody ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string cd = cwd.empty() ? "" : "cd " + cwd + " && ";
  ptyprog p({"/bin/sh", "-c", cd + "exec " + prefix + PLINTAGO_BIN + " 2>" + errfile}, progenv(concord.c_str()));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(mail ? keys::down + keys::enter : keys::enter);
  const int status = p.waitexit(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string lines;
  for (const std::string& line : said) lines += line + "\n";
  EXPECT_EQ(readfile(errfile), lines);
  const vtscreen& s = p.screen();
  EXPECT_EQ(s.rowtext(1), text) << s.dump();
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(s.rowtext(row), "") << "row " << row;
  for (int col = 1; col <= static_cast<int>(text.size()); ++col) {
    EXPECT_EQ(s.at(col, 1).fg, ansi(lightgrey)) << "column " << col;
    EXPECT_EQ(s.at(col, 1).bg, ansi(black)) << "column " << col;
  }
  // Cleared in black: nothing of the menu's screen remains.
  for (int row = 1; row <= 25; ++row)
    for (int col = row == 1 ? static_cast<int>(text.size()) + 1 : 1; col <= 80; ++col)
      if (s.at(col, row).bg != ansi(black)) {
        ADD_FAILURE() << "background " << s.at(col, row).bg << " at " << col << "," << row;
        return;
      }
  EXPECT_EQ(s.cursorrow(), 2);
  EXPECT_EQ(s.cursorcol(), 1);
}

// The reason for a list that can be read but not opened for writing.
const std::string readwritehint =
    "Permission denied; the list is opened for reading and writing, as the host does, so the host "
    "directory and its list files must be writable by this user";

TEST(ListNotLoaded, MessageOnAClearedScreenAndExitCodeOne) {
  const std::string files = hostwriter::fareafile(hostwriter::samplefareas(3));
  const std::string mails = hostwriter::mareafile(hostwriter::samplemareas(3));
  auto withmode = [&](const std::string& name, mode_t m) {
    return [=](const tempdir& d) {
      writefile(d / name, name == "FAREAS.DAT" ? files : mails);
      chmod((d / name).c_str(), m);
    };
  };
  struct {
    const char* what;
    bool mail;
    std::function<void(const tempdir&)> make;
    bool asnobody;
    std::string bbsdirtail;
    std::string reason;  // behind "cannot load <bbsdir>FAREAS.DAT: "; DIR for the directory CONCORD names
    std::string next = "";  // the line behind it, without "plintago: "; DIR as above
  } cases[] = {
      // A CONCORD that names no directory, or one without the list file:
      // what was looked for, and how CONCORD is set.
      {"missing directory", false, [](const tempdir&) {}, false, "\\nowhere\\",
       "DIR, the directory CONCORD names, does not exist",
       "CONCORD names the host directory, the one that holds FAREAS.DAT and MAREAS.DAT: CONCORD=/path/to/host plintago"},
      {"missing file", false, [](const tempdir&) {}, false, "\\", "No such file or directory",
       "no FAREAS.DAT in DIR (in any case of its letters); CONCORD names the host directory, the one that holds "
       "FAREAS.DAT and MAREAS.DAT: CONCORD=/path/to/host plintago"},
      {"dangling link", true, [](const tempdir& d) { symlink("nothing", (d / "MAREAS.DAT").c_str()); }, false, "\\",
       "No such file or directory"},
      {"directory", false, [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, false, "\\",
       "Is a directory"},
      {"FIFO", false, [](const tempdir& d) { mkfifo((d / "FAREAS.DAT").c_str(), 0644); }, false, "\\",
       "not a regular file"},
      {"device", true, [](const tempdir& d) { symlink("/dev/zero", (d / "MAREAS.DAT").c_str()); }, false, "\\",
       "not a regular file"},
      {"read-only file", false, withmode("FAREAS.DAT", 0444), true, "\\", readwritehint},
      {"unreadable file", true, withmode("MAREAS.DAT", 0200), true, "\\", "Permission denied"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    c.make(dir);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
      for (auto& n : names(dir.path)) ASSERT_EQ(lchown((dir / n).c_str(), 65534, 65534), 0);
    } else if (c.asnobody) {
      continue;  // permissions bite only for another user than root
    }
    const std::set<std::string> before = names(dir.path);
    // The message shows bbsdir as CONCORD gives it, backslashes and all.
    const std::string concord = dir.path + c.bbsdirtail;
    const std::string path = concord + (c.mail ? "MAREAS.DAT" : "FAREAS.DAT");
    // The directory as the system names it: every backslash a separator, none behind.
    std::string sysdir = concord;
    for (char& ch : sysdir)
      if (ch == '\\') ch = '/';
    while (sysdir.size() > 1 && sysdir.back() == '/') sysdir.pop_back();
    auto withdir = [&](std::string text) {
      if (std::size_t at = text.find("DIR"); at != std::string::npos) text.replace(at, 3, sysdir);
      return text;
    };
    // The screen shows bbsdir; stderr the system's path of the file.
    std::string syspath = path;
    for (char& ch : syspath)
      if (ch == '\\') ch = '/';
    std::vector<std::string> said = {"plintago: cannot load " + syspath + ": " + withdir(c.reason)};
    if (!c.next.empty()) said.push_back("plintago: " + withdir(c.next));
    expectmessage(concord, c.mail, c.asnobody, "Error loading " + path + " !", said);
    EXPECT_EQ(names(dir.path), before);
  }
}

TEST(ListNotLoaded, MoreAreasThanCanBeMovedTouchNothing) {
  tempdir dir;
  ASSERT_EQ(mkdir((dir / "bbs").c_str(), 0755), 0);
  const std::string list = dir / "bbs/MAREAS.DAT";
  const std::string data = hostwriter::mareafile(hostwriter::numberedareas(15001)) + std::string(100, '\x55');
  writefile(list, data);
  writefile(dir / "bbs/FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(3)));
  // A short CONCORD, as a host directory usually is, keeps the message on
  // one line.
  const std::string count = "15001 areas, at most 15000 can be moved";
  expectmessage("bbs", true, false, "Error loading bbs\\MAREAS.DAT ! " + count + ".",
                {"plintago: cannot load bbs/MAREAS.DAT: " + count}, dir.path);
  EXPECT_EQ(readfile(list), data);
  EXPECT_EQ(names(dir / "bbs"), (std::set<std::string>{"FAREAS.DAT", "MAREAS.DAT"}));
}

}  // namespace
