// The console's record of the screen against a real terminal: after every
// key of long random key runs in the editor, each of the 2000 cells the
// console records (code, colours, blink) is what libvterm shows, and the
// cursor stands where the record has it. Since only changed cells are
// sent, a stale cell anywhere would show here.
#include <random>
#include <string>
#include <vector>

#include "console/consoleprobe.h"
#include "console/cp437.h"
#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
namespace k = testing_support::keys;

// The first cell where the record and the terminal differ, or "".
std::string mirrordiff(const terminal& t) {
  for (int r = 1; r <= screenrows; ++r)
    for (int c = 1; c <= screencols; ++c) {
      screencell m = cellat(static_cast<uint8_t>(c), static_cast<uint8_t>(r));
      cell x = t.at(c, r);
      char32_t glyph = cp437glyph(m.code);
      int fg = m.plain ? defaultcolour : ansi(m.attr & 0x0F);
      int bg = m.plain ? defaultcolour : ansi((m.attr >> 4) & 7);
      bool blink = !m.plain && (m.attr & 0x80) != 0;
      if (!m.known || x.ch != glyph || x.fg != fg || x.bg != bg || x.blink != blink)
        return "cell (" + std::to_string(c) + ", " + std::to_string(r) + "): recorded '" + utf8(glyph) + "' " +
               std::to_string(fg) + "/" + std::to_string(bg) + (m.known ? "" : " (not known)") +
               ", the terminal shows '" + utf8(x.ch) + "' " + std::to_string(x.fg) + "/" + std::to_string(x.bg);
    }
  if (t.cursorcol() != screencursorcol() || t.cursorrow() != screencursorrow())
    return "cursor at (" + std::to_string(t.cursorcol()) + ", " + std::to_string(t.cursorrow()) +
           "), recorded at (" + std::to_string(screencursorcol()) + ", " + std::to_string(screencursorrow()) + ")";
  return "";
}

struct runcase {
  int areas;
  int keys;
  unsigned seed;
};
void PrintTo(const runcase& c, std::ostream* os) { *os << c.areas << " areas"; }

class editormirror : public editortest, public ::testing::WithParamInterface<runcase> {};

TEST_P(editormirror, TheRecordIsWhatTheTerminalShowsAfterEveryKey) {
  const runcase& c = GetParam();
  std::vector<hostwriter::area> list;
  for (int i = 1; i <= c.areas; ++i) {
    // Names of every length up to 60, groups of 0 to 3 characters, so
    // that rows overwrite rows of other lengths.
    std::string name;
    for (int j = 0; j < (i * 7) % 61; ++j) name += static_cast<char>('a' + (i + j) % 26);
    list.push_back({name, std::string("ABC").substr(0, static_cast<size_t>(i % 4))});
  }
  writelist(list);
  open();
  ASSERT_EQ(mirrordiff(term), "") << "after the opening draw\n" << term.dump();

  const std::vector<std::string> keyset = {
      k::up,    k::up,    k::down, k::down,  k::down, k::pgup, k::pgdn, k::home, k::end,
      k::space, k::space, k::enter, k::f6,   k::altm, k::f8,   k::f9,   k::f1,   "\x0c",
  };
  std::mt19937 rng(c.seed);
  std::string history;
  for (int step = 0; step < c.keys; ++step) {
    std::string key = keyset[rng() % keyset.size()];
    bool inblock = ed().tagstart <= ed().curarea && ed().curarea <= ed().tagend;
    bool opensbox = key == k::f1 || (key == k::altm && ed().tagstart != 0 && (ed().tagging || inblock));
    std::string typed = key;
    if (opensbox) typed += "x";  // closes the box
    // Ctrl-L gives no code: the turn takes the key behind it.
    if (key == "\x0c") typed += k::down;
    press(typed);
    term.sync();
    history += testing::PrintToString(typed) + " ";
    if (history.size() > 300) history.erase(0, history.size() - 300);
    std::string diff = mirrordiff(term);
    ASSERT_EQ(diff, "") << "step " << step << ", keys so far ..." << history << "\n" << term.dump();
  }
  finish();
}

INSTANTIATE_TEST_SUITE_P(editor, editormirror,
                         ::testing::Values(runcase{3, 400, 11}, runcase{19, 600, 12}, runcase{45, 1000, 13},
                                           runcase{400, 1000, 14}),
                         [](const ::testing::TestParamInfo<runcase>& i) {
                           return "areas" + std::to_string(i.param.areas);
                         });

}  // namespace
}  // namespace edtest
