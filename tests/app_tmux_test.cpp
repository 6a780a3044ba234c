// A smoke test in a second, independent terminal emulator: the built
// program runs inside tmux at 80 x 25, with tmux's own TERM and tmux's own
// key sequences, on a sample host. It moves areas 2 and 3 to the top, saves
// and leaves; the captured screens and the files must show it. And the
// window made smaller and back while the editor is open shows the screen
// as before.
//
// Each test starts a tmux server on a socket of its own and kills it on
// every way out; the pane's command is bounded by timeout(1) besides.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostwriter.h"
#include "support/ptyrun.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A tmux server of its own, running one 80 x 25 session; killed when this
// goes out of scope, whatever the test did.
struct tmuxserver {
  std::string sock;
  explicit tmuxserver(const std::string& socket) : sock(socket) {}
  ~tmuxserver() { runshell(tmux("kill-server") + " 2>/dev/null"); }
  tmuxserver(const tmuxserver&) = delete;
  tmuxserver& operator=(const tmuxserver&) = delete;

  std::string tmux(const std::string& args) const {
    return "LC_ALL=C.UTF-8 tmux -S " + quote(sock) + " -f /dev/null " + args;
  }
  int start(const std::string& command) const {
    int status = -1;
    runshell(tmux("new-session -d -s plt -x 80 -y 25 " + quote(command)) + " 2>&1", &status);
    return status;
  }
  void keys(const std::string& names) const { runshell(tmux("send-keys -t plt " + names)); }
  // The pane as text, and with its colours (the escape sequences of -e).
  std::string capture() const { return runshell(tmux("capture-pane -p -t plt")); }
  // -N keeps the blanks at the ends of the rows, which carry colours too.
  std::string capturecolours() const { return runshell(tmux("capture-pane -p -e -N -t plt")); }
};

// Row r (1-based) of a capture, trailing blanks removed.
std::string row(const std::string& capture, int r) {
  auto v = lines(capture);
  if (r < 1 || r > static_cast<int>(v.size())) return "";
  std::string s = v[static_cast<size_t>(r - 1)];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Captures until cond holds for the text of the pane, for up to ms.
bool waitpane(const tmuxserver& t, const std::function<bool(const std::string&)>& cond, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (cond(t.capture())) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// A coloured capture replayed into libvterm, to read the cells' colours.
// tmux carries the colours from one row to the next, so only the cursor is
// placed at the start of each row.
void replay(vtscreen& s, const std::string& capture) {
  auto v = lines(capture);
  for (size_t i = 0; i < v.size() && i < 25; ++i) s.feed("\x1b[" + std::to_string(i + 1) + ";1H" + v[i]);
}

std::string record(const std::string& file, int k) {
  return file.substr(static_cast<size_t>(k - 1) * hostwriter::farecsize, hostwriter::farecsize);
}

// The area row the editor shows: position right-aligned in columns 2 to 6,
// the group in 8 to 10, the name from 14.
std::string arearow(int pos, const hostwriter::area& a) {
  char num[8];
  std::snprintf(num, sizeof num, "%5d", pos);
  std::string group = a.group.substr(0, 3);
  group.resize(3, ' ');
  return std::string(" ") + num + " " + group + "   " + a.name;
}

// Starts the program on host in t, as a shell would (its exit code shown
// behind it), and waits for the main menu.
::testing::AssertionResult startprogram(const tmuxserver& t, const std::string& host) {
  std::string program = "env CONCORD=" + quote(host) + " LANG=C.UTF-8 " + quote(PLINTAGO_BIN) +
                        "; echo \"exit=$?\"; exec sleep 60";
  if (t.start("timeout 90 sh -c " + quote(program)) != 0) return ::testing::AssertionFailure() << "tmux did not start";
  if (!waitpane(t, [](const std::string& c) { return row(c, 13).find("Exit program") != std::string::npos; }))
    return ::testing::AssertionFailure() << "no menu:\n" << t.capture();
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Tmux, MoveTwoAreasToTheTopSaveAndLeave) {
  tempdir dir;
  const std::string host = dir / "host";
  ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
  auto fareas = hostwriter::samplefareas(30);
  // 18 bytes behind the last record belong to no area: they stay in the
  // backup only.
  const std::string loaded = hostwriter::fareafile(fareas) + std::string(18, '\x7f');
  const std::string mail = hostwriter::mareafile(hostwriter::samplemareas(5));
  writefile(host + "/FAREAS.DAT", loaded);
  writefile(host + "/MAREAS.DAT", mail);

  tmuxserver t(dir / "sock");
  ASSERT_TRUE(startprogram(t, host));
  std::string term = runshell(t.tmux("show-options -gv default-terminal"));
  SCOPED_TRACE("TERM inside tmux: " + term);

  t.keys("Enter");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 4).find("Group Name") != std::string::npos; }))
      << t.capture();
  EXPECT_EQ(row(t.capture(), 5), arearow(1, fareas[0]));

  t.keys("Down Space Down Space");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 24).find("Tagged:    2") != std::string::npos; }))
      << t.capture();
  t.keys("F8");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 24).find("Changes: Yes") != std::string::npos; }))
      << t.capture();

  // The moved areas stand at the top, numbered 1 and 2, the former first
  // area behind them; the bar is on area 1.
  std::string screen = t.capture();
  EXPECT_EQ(row(screen, 5), arearow(1, fareas[1])) << screen;
  EXPECT_EQ(row(screen, 6), arearow(2, fareas[2])) << screen;
  EXPECT_EQ(row(screen, 7), arearow(3, fareas[0])) << screen;
  EXPECT_EQ(row(screen, 8), arearow(4, fareas[3])) << screen;
  EXPECT_NE(row(screen, 24).find("Start:    1 \u00b7 End:    2 \u00b7 Tagged:    2 area(s)"), std::string::npos)
      << row(screen, 24);

  vtscreen colours;
  replay(colours, t.capturecolours());
  // Row 5: the bar on a tagged area, yellow on green to column 79; row 6:
  // tagged, yellow on red across the row; row 7: plain, cyan on black.
  // (tmux's capture leaves out column 80 of these rows, which no write of
  // the program reaches.)
  for (int c = 2; c <= 79; ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    EXPECT_EQ(colours.at(c, 5).bg, ansi(2));
    EXPECT_EQ(colours.at(c, 6).bg, ansi(4));
    EXPECT_NE(colours.at(c, 7).bg, ansi(4));
  }
  EXPECT_EQ(colours.at(3, 5).fg, ansi(14));
  EXPECT_EQ(colours.at(6, 6).fg, ansi(14));
  EXPECT_EQ(colours.at(6, 7).fg, ansi(3));

  t.keys("Escape");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return c.find("Save changes [Y/n]") != std::string::npos; }))
      << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 13).find("Exit program") != std::string::npos; }))
      << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return c.find("exit=") != std::string::npos; }, 10000))
      << t.capture();

  // After the banner the screen is blank but for the lines about the save
  // (the first on one row, the second, which names the generation, and
  // the third wrapped onto two); the shell's line follows them at the
  // top, where the program left the cursor.
  screen = t.capture();
  EXPECT_EQ(row(screen, 1), "plintago: FAREAS.DAT saved: 1 area moved; undo: plintago --restore fareas") << screen;
  EXPECT_EQ(row(screen, 2).rfind("plintago: the list as it was is in FAREAS.BAK and plintago-history/FAREAS.", 0), 0u) << screen;
  EXPECT_EQ(row(screen, 4).rfind("plintago: the 18 bytes past the last whole record of FAREAS.DAT", 0), 0u) << screen;
  EXPECT_EQ(row(screen, 6), "exit=0") << screen;
  for (int r = 7; r <= 25; ++r) EXPECT_EQ(row(screen, r), "") << "row " << r << ":\n" << screen;

  // The backup is the list as loaded, trailing bytes and all; the list
  // holds the same records in the new order; the mail areas are untouched.
  EXPECT_EQ(readfile(host + "/FAREAS.BAK"), loaded);
  std::string saved = readfile(host + "/FAREAS.DAT");
  std::string expected = record(loaded, 2) + record(loaded, 3) + record(loaded, 1);
  for (int k = 4; k <= 30; ++k) expected += record(loaded, k);
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "FAREAS.DAT does not hold the records 2, 3, 1, 4..30";
  EXPECT_EQ(readfile(host + "/MAREAS.DAT"), mail);
  EXPECT_FALSE(std::ifstream(host + "/MAREAS.BAK").good());
}

TEST(Tmux, LeavingWithoutAMoveTouchesNoFile) {
  tempdir dir;
  const std::string host = dir / "host";
  ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(30));
  writefile(host + "/FAREAS.DAT", loaded);
  writefile(host + "/MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(5)));

  tmuxserver t(dir / "sock");
  ASSERT_TRUE(startprogram(t, host));
  // Marking and the page keys, as tmux sends them, change no order.
  t.keys("Enter");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 4).find("Group Name") != std::string::npos; }));
  t.keys("Space NPage Space End Home PPage");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 24).find("Tagged:   19") != std::string::npos; }))
      << t.capture();
  std::string screen = t.capture();
  EXPECT_NE(row(screen, 24).find("Changes: No"), std::string::npos) << screen;
  t.keys("Escape");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 13).find("Exit program") != std::string::npos; }))
      << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return c.find("exit=") != std::string::npos; }, 10000));
  EXPECT_EQ(row(t.capture(), 1), "exit=0");
  EXPECT_EQ(readfile(host + "/FAREAS.DAT"), loaded);
  EXPECT_FALSE(std::ifstream(host + "/FAREAS.BAK").good());
}

TEST(Tmux, ResizingTheWindowSmallerAndBackBringsTheEditorBack) {
  tempdir dir;
  const std::string host = dir / "host";
  ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
  writefile(host + "/FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(30)));
  writefile(host + "/MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(5)));

  tmuxserver t(dir / "sock");
  ASSERT_TRUE(startprogram(t, host));
  t.keys("Enter");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 4).find("Group Name") != std::string::npos; }));
  t.keys("Down Space Down Space Down");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 24).find("Tagged:    2") != std::string::npos; }))
      << t.capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string before = t.capture();
  const std::string beforecolours = t.capturecolours();

  runshell(t.tmux("resize-window -t plt -x 60 -y 20"));
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return lines(c).size() == 20; })) << t.capture();
  // Too small for the screen: the notice in its place.
  ASSERT_TRUE(waitpane(t, [&](const std::string& c) {
    return row(c, 1) == "The terminal is 60 x 20; plintago needs 80 x 24" && row(c, 6).empty();
  })) << t.capture();

  runshell(t.tmux("resize-window -t plt -x 80 -y 25"));
  EXPECT_TRUE(waitpane(t, [&](const std::string& c) { return c == before; })) << t.capture() << "\nwas\n" << before;
  // The colours as the capture gives them: tmux leaves erased cells
  // behind a row's text out of it, depending on how the row came about, so
  // the colours of the text and of the bar (written blanks to column 79)
  // are compared.
  vtscreen was, now;
  replay(was, beforecolours);
  replay(now, t.capturecolours());
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      cell a = was.at(c, r), b = now.at(c, r);
      bool bar = r == 8 && c >= 2 && c <= 79;
      if (a.ch != U' ' || bar) {
        EXPECT_EQ(a.bg, b.bg) << "cell (" << c << ", " << r << ")";
        EXPECT_EQ(a.fg, b.fg) << "cell (" << c << ", " << r << ")";
      }
    }
  EXPECT_EQ(now.at(40, 8).bg, ansi(1)) << "the bar is not blue";
  EXPECT_EQ(now.at(10, 6).bg, ansi(4)) << "area 2 is not tagged red";
  // The hint line and the status labels are there again, and keys act.
  EXPECT_NE(row(t.capture(), 25).find("Press F1 for help"), std::string::npos);
  t.keys("Down Space");
  EXPECT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 24).find("Start:    5") != std::string::npos; }))
      << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(waitpane(t, [](const std::string& c) { return row(c, 13).find("Exit program") != std::string::npos; }))
      << t.capture();
  t.keys("Escape");
  EXPECT_TRUE(waitpane(t, [](const std::string& c) { return c.find("exit=0") != std::string::npos; }, 10000));
}
