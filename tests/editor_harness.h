// The editor's tests run it in this process, on the slave side of a
// pseudo-terminal. A reader thread feeds everything the console writes
// into one libvterm screen that lives as long as the test program, so the
// screen always matches what the console believes the terminal shows.
// Keys are written into the master as the sequences a terminal sends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "console/console.h"
#include "editor/editor.h"
#include "hostwriter.h"
#include "support/ptyrun.h"

namespace edtest {

using namespace testing_support;

// A lone Esc is told from the start of a key sequence by a pause; this is
// longer than the console's.
constexpr int escpause = 300;

// What a cell shows, comparable as a whole.
struct look {
  char32_t ch;
  int fg, bg;
  bool blink;
  bool operator==(const look&) const = default;
};

class terminal {
 public:
  // The one terminal of this test program, started on first use.
  static terminal& get() {
    static terminal* t = new terminal();  // never destroyed: the reader runs to the end
    return *t;
  }

  // Writes keys into the terminal and returns once the console can read
  // them, for a turn run next on this thread.
  void type(std::string_view keys) {
    send(keys);
    struct pollfd p {pty.slave, POLLIN, 0};
    poll(&p, 1, 2000);
  }
  // Writes keys into the terminal, for a turn already waiting on another thread.
  void send(std::string_view keys) {
    size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = write(pty.master, keys.data() + done, keys.size() - done);
      if (n < 0) throw std::runtime_error("typing into the pty failed");
      done += static_cast<size_t>(n);
    }
  }

  // Returns once everything written to the terminal so far is on the screen.
  void sync() {
    long want;
    {
      std::lock_guard<std::mutex> lock(m);
      want = ++marksent;
    }
    // Written without the lock: a full pty waits for the reader.
    std::string mark = marker();
    if (write(pty.slave, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size()))
      throw std::runtime_error("writing the sync mark failed");
    std::unique_lock<std::mutex> lock(m);
    if (!seen.wait_for(lock, std::chrono::seconds(20), [&] { return markseen >= want; }))
      throw std::runtime_error("the terminal output did not arrive");
  }

  // Syncs until cond holds for the screen (a turn on another thread has
  // reached its key wait); false after ms.
  bool waitfor(const std::function<bool(const terminal&)>& cond, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      sync();
      if (cond(*this)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  cell at(int col, int row) const {
    std::lock_guard<std::mutex> lock(m);
    return scr.at(col, row);
  }
  std::string text(int col, int row, int len) const {
    std::lock_guard<std::mutex> lock(m);
    return scr.text(col, row, len);
  }
  std::string rowtext(int row) const {
    std::lock_guard<std::mutex> lock(m);
    return scr.rowtext(row);
  }
  std::string dump() const {
    std::lock_guard<std::mutex> lock(m);
    return scr.dump();
  }
  int cursorcol() const {
    std::lock_guard<std::mutex> lock(m);
    return scr.cursorcol();
  }
  int cursorrow() const {
    std::lock_guard<std::mutex> lock(m);
    return scr.cursorrow();
  }
  // Every cell of the screen, to tell whether anything changed.
  std::vector<look> cells() const {
    std::lock_guard<std::mutex> lock(m);
    std::vector<look> all;
    for (int r = 1; r <= plintago::screenrows; ++r)
      for (int c = 1; c <= plintago::screencols; ++c) {
        cell x = scr.at(c, r);
        all.push_back({x.ch, x.fg, x.bg, x.blink});
      }
    return all;
  }
  // The number of bytes the console wrote so far (sync marks not counted).
  size_t bytes() const {
    std::lock_guard<std::mutex> lock(m);
    return total;
  }

 private:
  terminal() {
    // The glyphs go out as UTF-8 only in a UTF-8 locale.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    plintago::ttyin = pty.slave;
    plintago::ttyout = pty.slave;
    plintago::startconsole();
    plintago::breakexits = false;
    reader = std::thread([this] { readloop(); });
    reader.detach();
  }

  static std::string marker() { return "\x1b]7777;plintago-sync\x07"; }

  void readloop() {
    std::string pending;
    const std::string mark = marker();
    char buf[65536];
    for (;;) {
      struct pollfd p {pty.master, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(m);
      pending.append(buf, static_cast<size_t>(n));
      // Everything before a mark is shown; a tail that may be the start of
      // a mark waits for the next read.
      for (;;) {
        size_t at = pending.find(mark);
        if (at == std::string::npos) break;
        show(std::string_view(pending).substr(0, at));
        pending.erase(0, at + mark.size());
        ++markseen;
      }
      if (pending.size() >= mark.size()) {
        // The cut never splits a character's UTF-8 bytes.
        size_t cut = pending.size() - (mark.size() - 1);
        while (cut > 0 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) --cut;
        show(std::string_view(pending).substr(0, cut));
        pending.erase(0, cut);
      }
      seen.notify_all();
    }
  }

  void show(std::string_view bytes) {
    scr.feed(bytes);
    total += bytes.size();
  }

  ptypair pty;
  vtscreen scr;
  mutable std::mutex m;
  std::condition_variable seen;
  long marksent = 0;
  long markseen = 0;
  size_t total = 0;
  std::thread reader;
};

// The host and the visit under test: the editor's operations take the
// visit they work on, and a test runs one visit at a time.
inline plintago::host testhost;
inline std::optional<plintago::visit> visiting;
// The visit's state, for the tests' looks at it.
inline plintago::visit& ed() { return *visiting; }
// How the last visit ended.
inline plintago::visitend visitended;
// The find box's text, kept from visit to visit as the main loop keeps it.
inline std::string lastfind;

// Points the tests' visits at host directory dir.
inline void usehost(const std::string& dir) { testhost = plintago::makehost(dir); }
// The stages of a visit of the file areas of testhost, as the shell runs
// them: a fresh visit loaded and drawn, one turn, the exit path.
inline void openvisit(const plintago::savesystem& sys = plintago::realsystem) {
  visiting.emplace(testhost, plintago::fareas, lastfind, sys);
  visitended = {};
  if (!plintago::openvisit(*visiting, visitended.load)) throw std::runtime_error("the list did not load: " + visitended.load.why);
}
inline void keyturn() { plintago::keyturn(ed()); }
// For the benchmarks: a visit of a sample list of n file areas in host,
// opened on a blank screen and drawn, as the main loop opens one.
inline void openlist(const tempdir& host, int n) {
  writefile(host / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(n)));
  usehost(host.path);
  plintago::setfore(plintago::lightgrey);
  plintago::setback(plintago::black);
  plintago::clearscreen();
  openvisit();
  plintago::keywaiting();
}
inline bool closevisit() { return plintago::closevisit(ed(), visitended); }
inline void editlist() { visitended = plintago::editlist(testhost, plintago::fareas, lastfind); }

// A turn that waits for a key inside it (a box or the save question), run
// on a second thread while the test looks at the screen. Closed with the
// given keys; if the test fails first, "n" closes whichever box it is.
class waitingturn {
 public:
  waitingturn(terminal& t, std::function<void()> fn) : term(t), thread(std::move(fn)) {}
  ~waitingturn() {
    if (thread.joinable()) close("n");
  }
  void close(const std::string& keys) {
    term.send(keys);
    thread.join();
  }

 private:
  terminal& term;
  std::thread thread;
};

// One editor test: a host directory of its own, a cleared screen, and a
// watchdog so that a turn left waiting for a key ends the program instead
// of hanging it.
class editortest : public ::testing::Test {
 protected:
  terminal& term = terminal::get();
  tempdir host;

  void SetUp() override {
    alarm(60);
    usehost(host.path);
    // As the main loop leaves it before a visit: a blank screen.
    plintago::setfore(plintago::lightgrey);
    plintago::setback(plintago::black);
    plintago::clearscreen();
    term.sync();
  }
  void TearDown() override { alarm(0); }

  std::string farea() const { return host / "FAREAS.DAT"; }
  std::string fbak() const { return host / "FAREAS.BAK"; }

  // Writes FAREAS.DAT and returns its bytes.
  std::string writelist(const std::vector<hostwriter::area>& list) {
    std::string file = hostwriter::fareafile(list);
    writefile(farea(), file);
    return file;
  }

  // Starts a visit of FAREAS.DAT and waits for the opening screen.
  void open() {
    edtest::openvisit();
    waitpoint();
    term.sync();
  }
  // Types one key and runs the turn that takes it.
  void press(std::string_view keys) {
    term.type(keys);
    edtest::keyturn();
    waitpoint();
  }
  // The program goes on to its next key wait, where the terminal's cursor
  // is put where the screen's cursor is; the key itself is left unread.
  static void waitpoint() { plintago::keywaiting(); }
  // Ends the visit without saving: a question after a move is answered "n".
  void finish() {
    if (ed().changed) term.type("n");
    edtest::closevisit();
  }
  void pressall(const std::vector<std::string>& seq) {
    for (auto& k : seq) press(k);
    term.sync();
  }
  // Record k (1-based) of a list file.
  static std::string record(const std::string& file, int k) {
    return file.substr(static_cast<size_t>(k - 1) * hostwriter::farecsize, hostwriter::farecsize);
  }
  // The list file holding the records of file in the order given.
  static std::string reordered(const std::string& file, const std::vector<int>& order) {
    std::string out;
    for (int k : order) out += record(file, k);
    return out;
  }
  // The recno of each entry, in list order.
  static std::vector<int> recnos() {
    std::vector<int> v;
    for (const plintago::arearec& a : ed().list.areas) v.push_back(a.recno);
    return v;
  }
};

// Any text colour: for blank cells, whose text colour nobody sees.
constexpr int anyfg = -100;

// The cells from (col, row) show text in the PC colours fg on bg.
inline ::testing::AssertionResult shows(const terminal& t, int col, int row,
                                        std::u32string_view text, int fg, int bg) {
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    cell x = t.at(c, row);
    bool colourok = (fg == anyfg || x.fg == ansi(fg)) && x.bg == ansi(bg);
    if (x.ch != text[i] || !colourok)
      return ::testing::AssertionFailure()
             << "cell (" << c << ", " << row << ") holds '" << utf8(x.ch) << "' fg " << x.fg
             << " bg " << x.bg << ", expected '" << utf8(text[i]) << "' fg "
             << (fg == anyfg ? std::string("any") : std::to_string(ansi(fg))) << " bg "
             << ansi(bg) << "\n"
             << t.dump();
  }
  return ::testing::AssertionSuccess();
}

// n cells from (col, row) are blank on bg.
inline ::testing::AssertionResult blankcells(const terminal& t, int col, int row, int n, int bg) {
  return shows(t, col, row, std::u32string(static_cast<size_t>(n), U' '), anyfg, bg);
}

inline std::u32string u32(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Areas named by one letter each, for the worked examples: "A", "B"...
inline std::vector<hostwriter::area> lettered(const std::string& letters) {
  std::vector<hostwriter::area> v;
  for (char c : letters) v.push_back({std::string(1, c), "G"});
  return v;
}

}  // namespace edtest
