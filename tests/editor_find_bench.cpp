// What a find costs on a list of 15000 areas: the search of every name for
// a text no area holds (the longest search there is), the whole jump to
// an area far away with its one page drawn, and the bytes that jump sends
// beside those of a page move.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "editor_harness.h"
#include "support/benchstats.h"

using namespace edtest;
using namespace plintago;
using namespace testing_support;
namespace k = testing_support::keys;

namespace {

// The bytes and the time of one turn of the key loop on keys typed ahead.
struct turncost {
  std::size_t bytes;
  double ms;
};

turncost turn(terminal& term, const std::string& keys) {
  term.sync();
  const std::size_t before = term.bytes();
  term.type(keys);
  const auto start = clk::now();
  keyturn();
  keywaiting();
  const double ms = msecs(clk::now() - start);
  term.sync();
  return {term.bytes() - before, ms};
}

}  // namespace

int main() {
  terminal& term = terminal::get();
  tempdir host;
  openlist(host, 15000);

  // The search alone: every name looked at, none holding the text.
  std::vector<double> searches;
  for (int round = 0; round < 51; ++round) {
    const auto start = clk::now();
    const findtarget t = findin(ed(), "no area holds this text");
    searches.push_back(msecs(clk::now() - start));
    if (t.area != 0) fail("the search found an area");
  }

  // A jump: the box, the text (Ctrl-U first clears the one kept), the
  // search, the page of the area found, back and forth between the two
  // ends of the list; and page moves.
  std::vector<double> jumps;
  std::size_t aheadbytes = 0, jumpbytes = 0, pagebytes = 0;
  for (int round = 0; round < 21; ++round) {
    const std::string number = round % 2 ? "#1" : "#7000";
    const turncost c = turn(term, "/\x15" + number + "\r");
    jumps.push_back(c.ms);
    if (c.bytes > aheadbytes) aheadbytes = c.bytes;
    // The bytes of the jump itself: from Enter in the box shown with the
    // number, to the page drawn.
    std::thread find([] { keyturn(); });
    term.send("/\x15" + number);
    if (!term.waitfor([&](const terminal& t) { return t.text(32, 11, static_cast<int>(number.size())) == number; }))
      fail("the find box did not show");
    const std::size_t before = term.bytes();
    term.send("\r");
    find.join();
    keywaiting();
    term.sync();
    if (term.bytes() - before > jumpbytes) jumpbytes = term.bytes() - before;
    const turncost p = turn(term, k::pgdn);
    if (p.bytes > pagebytes) pagebytes = p.bytes;
  }

  std::printf("RESULT\tfind: a search of 15000 names, none found (median)\t%.3f\tms\tthe most allowed\t2\tms\n",
              median(searches));
  std::printf("RESULT\tfind: a jump across 15000 areas, the page drawn (median)\t%.3f\tms\tthe most allowed\t2\tms\n",
              median(jumps));
  std::printf("RESULT\tfind: bytes sent for a jump typed ahead (the most)\t%zu\tbytes\ta page move (PgDn, the most)\t%zu\tbytes\n",
              aheadbytes, pagebytes);
  std::printf("RESULT\tfind: bytes sent from Enter to the page drawn (the most)\t%zu\tbytes\ta page move (PgDn, the most)\t%zu\tbytes\n",
              jumpbytes, pagebytes);
  term.type(k::esc);
  keyturn();
  closevisit();
  return 0;
}
