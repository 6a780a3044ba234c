// What a key costs on a 15000-area list, seen from the terminal: the bytes
// the program writes for a step of the bar, a page move, End and Home,
// against the number of screen cells that change; and the time from the
// key to the finished screen, against a key echoed back by cat in a
// pseudo-terminal, and for End and Home also against cat pushing the same
// bytes through one: read as fast as the terminal can, and read at
// 1 Mbit/s (a slow link).
//
// The built program runs in a pseudo-terminal whose output goes into
// libvterm, as in the tests; the time therefore includes the emulator's
// work, as it would in a real terminal. Medians of many presses.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/benchstats.h"
#include "support/ptyrun.h"
#include "support/slowreader.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr int areas = 15000;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<cell> snapshot(const vtscreen& s) {
  std::vector<cell> v;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) v.push_back(s.at(c, r));
  return v;
}

int changedcells(const std::vector<cell>& a, const std::vector<cell>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg || a[i].blink != b[i].blink) ++n;
  return n;
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The bar stands on window row `row` showing area `area`, and the cursor is
// back at its place on the title line: the editor has finished drawing.
bool barat(const vtscreen& s, int row, int area) {
  return s.at(2, row + 4).bg == ansi(1) && trim(s.text(2, row + 4, 5)) == std::to_string(area) &&
         s.cursorcol() == 1 && s.cursorrow() == 2;
}

struct sample {
  double secs;
  double bytes;
  double cells;
};

sample press(ptyprog& p, const std::string& key, const std::function<bool(const vtscreen&)>& done) {
  std::vector<cell> before = snapshot(p.screen());
  p.clearoutput();
  double t0 = now();
  p.send(key);
  if (!p.waitfor(done, 120000)) {
    std::fprintf(stderr, "app_output_bench: the screen did not come:\n%s\n", p.screen().dump().c_str());
    std::exit(1);
  }
  double t = now() - t0;
  p.settle(30, 1000);  // anything written behind the finished screen counts too
  return {t, static_cast<double>(p.output().size()), static_cast<double>(changedcells(before, snapshot(p.screen())))};
}

void report(const char* what, const std::vector<sample>& v, const std::vector<double>& echoes) {
  std::vector<double> secs, bytes, cells;
  for (auto& s : v) {
    secs.push_back(s.secs);
    bytes.push_back(s.bytes);
    cells.push_back(s.cells);
  }
  std::printf("RESULT\t%s, bytes written\t%.0f\tbytes\tscreen cells that change\t%.0f\tcells\n", what,
              median(bytes), median(cells));
  std::printf("RESULT\t%s, key to finished screen\t%.3f\tms\ta key echoed by cat in a pty\t%.3f\tms\n", what,
              median(secs) * 1000, median(echoes) * 1000);
}

// A program that writes each key straight back, on a pseudo-terminal of
// its own: its round trip is taken beside every press, so that both see
// the machine in the same state.
struct echoer {
  ptyprog cat{{"/bin/sh", "-c", "stty raw -echo && echo ready && exec cat"}, progenv(nullptr)};
  echoer() {
    if (!cat.waitfortext("ready", 5000)) std::exit(1);
    cat.settle(50);
  }
  double once() {
    size_t before = cat.output().size();
    double t0 = now();
    cat.send("x");
    cat.waitfor([&](const vtscreen&) { return cat.output().size() > before; }, 5000);
    return now() - t0;
  }
};

// The time cat takes to push a file of the given size through a
// pseudo-terminal into libvterm, from the go to the last byte.
double catthrough(const std::string& file, size_t size) {
  ptyprog cat({"/bin/sh", "-c", "stty raw -echo && echo ready && read -r go && exec cat \"$0\"", file},
              progenv(nullptr));
  if (!cat.waitfortext("ready", 5000)) std::exit(1);
  cat.settle(50);
  size_t before = cat.output().size();
  double t0 = now();
  cat.send("\n");
  if (!cat.waitfor([&](const vtscreen&) { return cat.output().size() >= before + size; }, 120000)) {
    std::fprintf(stderr, "app_output_bench: cat did not push the bytes\n");
    std::exit(1);
  }
  return now() - t0;
}

// The same through a terminal read at rate bytes a second.
double catthroughslowly(const std::string& file, size_t size, double rate) {
  ptyprog cat({"/bin/sh", "-c", "stty raw -echo && echo ready && read -r go && exec cat \"$0\"", file},
              progenv(nullptr));
  if (!cat.waitfortext("ready", 5000)) std::exit(1);
  cat.settle(50);
  slowreader link(cat, rate);
  double t0 = now();
  cat.send("\n");
  if (!link.readuntil([&](const vtscreen&) { return link.taken.size() >= size; }, 120000)) {
    std::fprintf(stderr, "app_output_bench: cat did not push the bytes\n");
    std::exit(1);
  }
  return now() - t0;
}

// 1 Mbit/s, the link of the slow-link figures.
constexpr double slowlink = 125000;

// A key with the terminal read over the slow link: the seconds to the
// finished screen, and the bytes it took.
double pressslowly(ptyprog& p, const std::string& key, const std::function<bool(const vtscreen&)>& done,
                   std::string& bytes) {
  slowreader link(p, slowlink);
  double t0 = now();
  p.send(key);
  if (!link.readuntil(done, 120000)) {
    std::fprintf(stderr, "app_output_bench: the screen did not come over the slow link:\n%s\n", p.screen().dump().c_str());
    std::exit(1);
  }
  double t = now() - t0;
  link.readuntil([](const vtscreen&) { return false; }, 300);  // anything behind it
  bytes = link.taken;
  return t;
}

}  // namespace

int main() {
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " " + std::to_string(areas) + " 1";
  if (std::system(cmd.c_str()) != 0) return 1;
  echoer echo;

  ptyprog p({PLINTAGO_BIN}, progenv(host.path.c_str()));
  if (!p.waitfortext("Exit program", 5000)) return 1;
  p.settle(50);
  press(p, keys::enter, [](const vtscreen& s) { return barat(s, 1, 1); });

  // Steps that do not scroll: the bar goes down a row and back up.
  std::vector<sample> steps;
  std::vector<double> stepechoes;
  for (int i = 0; i < 100; ++i) {
    steps.push_back(press(p, keys::down, [](const vtscreen& s) { return barat(s, 2, 2); }));
    stepechoes.push_back(echo.once());
    steps.push_back(press(p, keys::up, [](const vtscreen& s) { return barat(s, 1, 1); }));
    stepechoes.push_back(echo.once());
  }

  // Page moves from the bottom row: a whole new page each time.
  press(p, keys::pgdn, [](const vtscreen& s) { return barat(s, 19, 19); });
  std::vector<sample> pages;
  std::vector<double> pageechoes;
  for (int k = 1; k <= 100; ++k) {
    int area = 19 + 19 * k;
    pages.push_back(press(p, keys::pgdn, [area](const vtscreen& s) { return barat(s, 19, area); }));
    pageechoes.push_back(echo.once());
  }

  // End from the first area pages through the whole list, Home from the
  // last back.
  std::vector<sample> ends, homes;
  std::vector<double> endechoes, homeechoes;
  std::string endbytes, homebytes;
  for (int i = 0; i < 6; ++i) {
    sample home = press(p, keys::home, [](const vtscreen& s) { return barat(s, 1, 1); });
    if (i > 0) {
      homes.push_back(home);
      homebytes = p.output();
      homeechoes.push_back(echo.once());
    }
    if (i == 5) break;
    ends.push_back(press(p, keys::end, [](const vtscreen& s) { return barat(s, 19, areas); }));
    endbytes = p.output();
    endechoes.push_back(echo.once());
  }

  // The same bytes pushed through a pseudo-terminal into libvterm by cat:
  // what the terminal's side costs without the program.
  writefile(host / "end.out", endbytes);
  writefile(host / "home.out", homebytes);
  std::vector<double> cats, homecats;
  for (int i = 0; i < 5; ++i) cats.push_back(catthrough(host / "end.out", endbytes.size()));
  for (int i = 0; i < 5; ++i) homecats.push_back(catthrough(host / "home.out", homebytes.size()));

  // End and Home again, the terminal read at 1 Mbit/s.
  std::vector<double> slowends, slowhomes, slowendcats, slowhomecats;
  std::string slowendbytes, slowhomebytes;
  for (int i = 0; i < 3; ++i) {
    slowends.push_back(pressslowly(p, keys::end, [](const vtscreen& s) { return barat(s, 19, areas); }, slowendbytes));
    slowhomes.push_back(pressslowly(p, keys::home, [](const vtscreen& s) { return barat(s, 1, 1); }, slowhomebytes));
  }
  writefile(host / "slowend.out", slowendbytes);
  writefile(host / "slowhome.out", slowhomebytes);
  for (int i = 0; i < 3; ++i) {
    slowendcats.push_back(catthroughslowly(host / "slowend.out", slowendbytes.size(), slowlink));
    slowhomecats.push_back(catthroughslowly(host / "slowhome.out", slowhomebytes.size(), slowlink));
  }

  report("step of the bar (Down, Up)", steps, stepechoes);
  report("page move (PgDn)", pages, pageechoes);
  report("End from area 1 of 15000", ends, endechoes);
  report("Home from area 15000", homes, homeechoes);
  std::vector<double> endsecs, homesecs;
  for (auto& e : ends) endsecs.push_back(e.secs);
  for (auto& h : homes) homesecs.push_back(h.secs);
  std::printf("RESULT\tEnd from area 1 of 15000, key to finished screen\t%.3f\tms\tcat pushing the same bytes through a pty\t%.3f\tms\n",
              median(endsecs) * 1000, median(cats) * 1000);
  std::printf("RESULT\tHome from area 15000, key to finished screen\t%.3f\tms\tcat pushing the same bytes through a pty\t%.3f\tms\n",
              median(homesecs) * 1000, median(homecats) * 1000);
  std::printf("RESULT\tEnd from area 1 of 15000 at 1 Mbit/s, key to finished screen\t%.3f\tms\tcat pushing the same bytes at 1 Mbit/s\t%.3f\tms\n",
              median(slowends) * 1000, median(slowendcats) * 1000);
  std::printf("RESULT\tHome from area 15000 at 1 Mbit/s, key to finished screen\t%.3f\tms\tcat pushing the same bytes at 1 Mbit/s\t%.3f\tms\n",
              median(slowhomes) * 1000, median(slowhomecats) * 1000);
  return 0;
}
