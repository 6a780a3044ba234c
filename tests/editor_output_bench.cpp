// How many bytes the editor writes for a move on a 15000-area list, beside
// the number of screen cells the move changes: the console's output fed
// into a terminal emulator, the screens before and after compared.
#include <cstdio>
#include <string>
#include <vector>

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

void measure(terminal& term, const char* what, const std::string& key) {
  term.sync();
  std::vector<look> before = term.cells();
  size_t bytes = term.bytes();
  term.type(key);
  keyturn();
  term.sync();
  bytes = term.bytes() - bytes;
  int cells = changedcells(before, term.cells());
  std::printf("%-34s %9zu bytes %6d cells changed  %7.2f bytes/cell\n", what, bytes, cells,
              cells ? static_cast<double>(bytes) / cells : 0.0);
}

}  // namespace

int main() {
  terminal& term = terminal::get();
  tempdir host;
  writefile(host / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(15000)));
  bbsdir = host.path + "\\";
  sel = fareas;
  setfore(lightgrey);
  setback(black);
  clearscreen();
  openvisit();
  std::printf("Output of the editor on a list of %d areas\n", areacount);
  measure(term, "Down (no scroll)", k::down);
  measure(term, "Up (no scroll)", k::up);
  measure(term, "PgDn to the bottom row", k::pgdn);
  measure(term, "Down (scrolls one area)", k::down);
  measure(term, "PgDn a page on", k::pgdn);
  measure(term, "Space (full redraw)", k::space);
  measure(term, "End (pages through to the last)", k::end);
  measure(term, "Home (pages back to the first)", k::home);
  term.type(k::esc);
  keyturn();
  closevisit();
  return 0;
}
