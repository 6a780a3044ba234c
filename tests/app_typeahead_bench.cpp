// Typed-ahead input: a burst of keys that an open area list ignores (lower-
// case letters), written into the pseudo-terminal as fast as the program
// takes it, with one Down behind it. The time from the first byte of the
// burst to the bar on its new row, divided by the keys of the burst, is the
// time per key; a reader whose cost per key grows with the input still
// waiting behind it shows here as a bigger figure for the bigger burst.
//
// Held and typed-ahead keys that move a list of 15000 areas: Down held at
// 30 keys a second for 2 s with the terminal read at 5 KB/s (a slow link),
// and the time from the last key to the screen it leads to; and 5000 Down
// keys written at once, the bytes the program sends for them against
// every one of them drawn.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/ptyrun.h"
#include "support/slowreader.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bar stands on window row `row` and the cursor is back on the title line.
bool barat(const vtscreen& s, int row) {
  return s.at(2, row + 4).bg == ansi(1) && s.cursorcol() == 1 && s.cursorrow() == 2;
}

// Seconds per key of a burst of n keys, on a list freshly opened at area 1.
double burst(const std::string& hostdir, size_t n) {
  ptyprog p({PLINTAGO_BIN}, progenv(hostdir.c_str()));
  if (!p.waitfortext("Exit program", 5000)) std::exit(1);
  p.settle(50);
  p.send(keys::enter);
  if (!p.waitfor([](const vtscreen& s) { return barat(s, 1); }, 5000)) std::exit(1);
  p.settle(50);

  std::string keys;
  keys.reserve(n + keys::down.size());
  for (size_t i = 0; i < n; ++i) keys += static_cast<char>('a' + i % 26);
  keys += keys::down;
  double t0 = now();
  // The writer blocks while the terminal's input queue is full; the screen
  // is read meanwhile, so that nothing the program writes can hold it up.
  std::thread writer([&] { p.send(keys); });
  bool done = p.waitfor([](const vtscreen& s) { return barat(s, 2); }, 600000);
  double t = now() - t0;
  writer.join();
  if (!done) {
    std::fprintf(stderr, "app_typeahead_bench: the burst of %zu keys was not answered:\n%s\n", n,
                 p.screen().dump().c_str());
    std::exit(1);
  }
  std::fprintf(stderr, "typed-ahead burst of %zu keys answered in %.3f s\n", n, t);
  return t / static_cast<double>(n);
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The bar on window row `row` over area `area`, the cursor on the title line.
bool barover(const vtscreen& s, int row, int area) {
  return barat(s, row) && trim(s.text(2, row + 4, 5)) == std::to_string(area);
}

// The program on a list of 15000 areas, open, the bar on area 1.
struct biglist {
  tempdir host;
  ptyprog* p = nullptr;
  biglist() {
    std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 15000 1";
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    p = new ptyprog({PLINTAGO_BIN}, progenv(host.path.c_str()));
    if (!p->waitfortext("Exit program", 5000)) std::exit(1);
    p->settle(50);
    p->send(keys::enter);
    if (!p->waitfor([](const vtscreen& s) { return barover(s, 1, 1); }, 5000)) std::exit(1);
    p->settle(50);
  }
  ~biglist() { delete p; }
};

// The bytes of one Down that moves the list by an area, the median of 20.
double bytesperdown() {
  biglist l;
  ptyprog& p = *l.p;
  p.send(keys::pgdn);
  if (!p.waitfor([](const vtscreen& s) { return barover(s, 19, 19); }, 5000)) std::exit(1);
  p.settle(50);
  std::vector<double> v;
  for (int i = 0; i < 20; ++i) {
    p.clearoutput();
    p.send(keys::down);
    if (!p.waitfor([i](const vtscreen& s) { return barover(s, 19, 20 + i); }, 5000)) std::exit(1);
    p.settle(20);
    v.push_back(static_cast<double>(p.output().size()));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Down held at 30 keys a second for 2 s, the terminal read at 5 KB/s: the
// seconds from the last key to the screen it leads to.
double helddown(double rate) {
  biglist l;
  ptyprog& p = *l.p;
  // The terminal answers a report of where its cursor stands, as every
  // real one does.
  p.answer();
  slowreader link(p, rate);
  constexpr int keycount = 60;
  double last = 0;
  std::thread typist([&] {
    double t0 = now();
    for (int i = 0; i < keycount; ++i) {
      double at = t0 + i / 30.0;
      while (now() < at) std::this_thread::sleep_for(std::chrono::microseconds(500));
      p.send(keys::down);
    }
    last = now();
  });
  // 18 steps to the bottom row, then one area each.
  bool done = link.readuntil([](const vtscreen& s) { return barover(s, 19, 1 + keycount); }, 120000);
  double t = now();
  typist.join();
  if (!done) {
    std::fprintf(stderr, "app_typeahead_bench: the held keys did not end on their screen:\n%s\n", p.screen().dump().c_str());
    std::exit(1);
  }
  std::fprintf(stderr, "held Down at 5 KB/s: %zu bytes read\n", link.taken.size());
  return t - last;
}

// 5000 Down keys written at once: the bytes the program sends until the
// screen they lead to, read as fast as the terminal can.
double downburst(int keycount) {
  biglist l;
  ptyprog& p = *l.p;
  p.clearoutput();
  std::string keys;
  for (int i = 0; i < keycount; ++i) keys += keys::down;
  std::thread writer([&] { p.send(keys); });
  bool done = p.waitfor([keycount](const vtscreen& s) { return barover(s, 19, 1 + keycount); }, 120000);
  writer.join();
  p.settle(200);
  if (!done || !barover(p.screen(), 19, 1 + keycount)) {
    std::fprintf(stderr, "app_typeahead_bench: %d Down keys did not end on area %d:\n%s\n", keycount, 1 + keycount,
                 p.screen().dump().c_str());
    std::exit(1);
  }
  return static_cast<double>(p.output().size());
}

}  // namespace

int main() {
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 60 1";
  if (std::system(cmd.c_str()) != 0) return 1;
  double small = burst(host.path, 100 * 1000);
  double big = burst(host.path, 3200 * 1000);
  std::printf("RESULT\ttyped-ahead burst of 3.2 MB, time per key\t%.3f\tus\tthe same for a burst of 100 KB\t%.3f\tus\n",
              big * 1e6, small * 1e6);

  const double perdown = bytesperdown();
  constexpr double slowlink = 5000;
  std::vector<double> held;
  for (int i = 0; i < 3; ++i) held.push_back(helddown(slowlink));
  std::sort(held.begin(), held.end());
  std::printf("RESULT\tDown held 2 s at 30 keys/s, terminal read at 5 KB/s, last key to final screen\t%.3f\ts\tone Down's bytes at 5 KB/s\t%.3f\ts\n",
              held[1], perdown / slowlink);
  constexpr int burstkeys = 5000;
  double burstbytes = downburst(burstkeys);
  std::printf("RESULT\t5000 Down keys typed at once, bytes written\t%.0f\tbytes\t5000 Downs drawn one by one\t%.0f\tbytes\n",
              burstbytes, perdown * burstkeys);
  return 0;
}
