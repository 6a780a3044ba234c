// Typed-ahead input: a burst of keys that an open area list ignores (lower-
// case letters), written into the pseudo-terminal as fast as the program
// takes it, with one Down behind it. The time from the first byte of the
// burst to the bar on its new row, divided by the keys of the burst, is the
// time per key; a reader whose cost per key grows with the input still
// waiting behind it shows here as a bigger figure for the bigger burst.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/ptyrun.h"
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

}  // namespace

int main() {
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 60 1";
  if (std::system(cmd.c_str()) != 0) return 1;
  double small = burst(host.path, 100 * 1000);
  double big = burst(host.path, 3200 * 1000);
  std::printf("RESULT\ttyped-ahead burst of 3.2 MB, time per key\t%.3f\tus\tthe same for a burst of 100 KB\t%.3f\tus\n",
              big * 1e6, small * 1e6);
  return 0;
}
