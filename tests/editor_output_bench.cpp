// How many bytes and write() calls the editor makes for a move on a
// 15000-area list, beside the number of screen cells the move changes and
// the console operations it calls: the console's output fed into a
// terminal emulator, the screens before and after compared. The counts
// are the console's own, exact from run to run.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench; the breakdown per key goes to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "console/consoleprobe.h"
#include "editor_harness.h"

using namespace edtest;
using namespace plintago;
namespace k = testing_support::keys;

namespace {

int changedcells(const std::vector<look>& a, const std::vector<look>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg) ++n;
  return n;
}

struct cost {
  size_t bytes;
  uint64_t writes;
  uint64_t calls;
  int cells;
};

// One key as the program takes it: the turn, then the look at the
// keyboard before the next wait, where the cursor goes back in place.
cost measure(terminal& term, const char* what, const std::string& key) {
  term.sync();
  std::vector<look> before = term.cells();
  size_t bytes = term.bytes();
  term.type(key);
  uint64_t writes = termwrites, calls = termcalls;
  keyturn();
  keywaiting();
  cost c{0, termwrites - writes, termcalls - calls, 0};
  term.sync();
  c.bytes = term.bytes() - bytes;
  c.cells = changedcells(before, term.cells());
  std::fprintf(stderr, "%-34s %9zu bytes %7llu writes %7llu calls %6d cells changed  %7.2f bytes/cell\n", what,
               c.bytes, static_cast<unsigned long long>(c.writes), static_cast<unsigned long long>(c.calls), c.cells,
               c.cells ? static_cast<double>(c.bytes) / c.cells : 0.0);
  return c;
}

// The page moves End makes from area 1 with the bar on the top row: to
// the bottom row, then a page at a time, the last one to the last area.
int endpages(int count) {
  int pages = 0;
  for (int area = 1, row = 1; area != count; ++pages) {
    if (row < 19) {
      area += 19 - row;
      row = 19;
    } else {
      area = area + 19 <= count ? area + 19 : count;
    }
  }
  return pages;
}

}  // namespace

int main() {
  terminal& term = terminal::get();
  tempdir host;
  openlist(host, 15000);
  std::fprintf(stderr, "Output of the editor on a list of %d areas\n", ed().areacount());
  cost down = measure(term, "Down (no scroll)", k::down);
  cost up = measure(term, "Up (no scroll)", k::up);
  measure(term, "PgDn to the bottom row", k::pgdn);
  measure(term, "Down (scrolls one area)", k::down);
  cost page = measure(term, "PgDn a page on", k::pgdn);
  measure(term, "Space (full redraw)", k::space);
  measure(term, "Space (marking ends)", k::space);
  measure(term, "Home (pages back to the first)", k::home);
  cost end = measure(term, "End (pages through to the last)", k::end);
  cost home = measure(term, "Home (pages back from the last)", k::home);
  int pages = endpages(ed().areacount());
  std::fprintf(stderr, "End drew %d pages\n", pages);

  // The larger of Down and Up: each must stay within the figure.
  cost step = down.writes >= up.writes ? down : up;
  std::printf("RESULT\tstep of the bar (Down, Up), write() calls\t%llu\tcalls\tconsole operations called\t%llu\tcalls\n",
              static_cast<unsigned long long>(step.writes), static_cast<unsigned long long>(step.calls));
  std::printf("RESULT\tpage move (PgDn), write() calls\t%llu\tcalls\tconsole operations called\t%llu\tcalls\n",
              static_cast<unsigned long long>(page.writes), static_cast<unsigned long long>(page.calls));
  std::printf("RESULT\tEnd from area 1 of 15000, write() calls\t%llu\tcalls\tpages drawn\t%d\tpages\n",
              static_cast<unsigned long long>(end.writes), pages);
  std::printf("RESULT\tHome from area 15000, write() calls\t%llu\tcalls\tpages drawn\t%d\tpages\n",
              static_cast<unsigned long long>(home.writes), pages);
  term.type(k::esc);
  keyturn();
  closevisit();
  return 0;
}
