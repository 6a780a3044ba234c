/*
 * Turns terminal output into cells that tests can look up, with libvterm doing the interpreting.
 * Bytes enter through feed, and the reading methods for text, rows and the whole screen all rest
 * on at. Columns and rows count from 1 for callers but from 0 in libvterm, so at and the cursor
 * methods shift by one. Replies of the emulated terminal gather in answers until takeanswers
 * empties it.
 */
#include "support/vtscreen.h"

#include <gtest/gtest.h>

#include <vterm.h>

#include <stdexcept>
#include <utility>

namespace testing_support {

int ansi(int pccolour) {
  // PC: black blue green cyan red magenta brown grey; ANSI: black red green
  // yellow blue magenta cyan white. The bright half follows the same order.
  static const int base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The low three bits pick the colour and bit 3 the bright half: 12 is 4 plus bright, so base
  // gives 1 and the result is 9.
  return base[pccolour & 7] + ((pccolour & 8) ? 8 : 0);
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the bits above the low six go into the first byte, the low six into
    // the second.
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

vtscreen::vtscreen(int cols, int rows) : ncols(cols), nrows(rows) {
  vt = vterm_new(rows, cols);
  if (!vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // libvterm keeps the address of answers, so a vtscreen must stay where it was built; deleting
  // its copy operations sees to that.
  vterm_output_set_callback(
      vt, [](const char* s, size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); }, &answers);
}

std::string vtscreen::takeanswers() { return std::exchange(answers, std::string()); }

vtscreen::~vtscreen() { vterm_free(vt); }

// libvterm shows a UTF-8 character cut between two writes as U+FFFD, and
// a pseudo-terminal may well cut one between two reads: the unfinished
// tail waits for the next feed.
void vtscreen::feed(std::string_view bytes) {
  pending.append(bytes);
  size_t end = pending.size();
  size_t lead = end;
  // Steps back over continuation bytes to the last lead byte, which tells how long its character
  // is. After "a" E2 82 the lead asks for 3 bytes and has 2, so only "a" goes in; once AC arrives,
  // E2 82 AC goes in whole.
  for (size_t back = 0; back < 4 && lead > 0; ++back) {
    unsigned char c = static_cast<unsigned char>(pending[lead - 1]);
    if ((c & 0xC0) != 0x80) {
      --lead;
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (end - lead < need) end = lead;
      break;
    }
    --lead;
  }
  if (end > 0) vterm_input_write(vt, pending.data(), end);
  pending.erase(0, end);
}

void vtscreen::resize(int cols, int rows) {
  vterm_set_size(vt, rows, cols);
  ncols = cols;
  nrows = rows;
}

static int colourof(const VTermColor& c, bool fg) {
  // The defaults are tested first, because libvterm marks them with a flag beside the indexed or
  // RGB type.
  if (fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) return defaultcolour;
  if (!fg && VTERM_COLOR_IS_DEFAULT_BG(&c)) return defaultcolour;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // an RGB colour: the program never sends one
}

cell vtscreen::at(int col, int row) const {
  VTermScreenCell c{};
  VTermPos pos{row - 1, col - 1};
  if (!vterm_screen_get_cell(screen, pos, &c)) throw std::out_of_range("cell outside the terminal");
  cell out;
  // An erased cell holds 0 and is reported as a blank; combining characters after the first code
  // point are left out.
  out.ch = c.chars[0] ? c.chars[0] : U' ';
  out.fg = colourof(c.fg, true);
  out.bg = colourof(c.bg, false);
  out.blink = c.attrs.blink != 0;
  return out;
}

std::string vtscreen::text(int col, int row, int len) const {
  std::string s;
  for (int i = 0; i < len; ++i) s += utf8(at(col + i, row).ch);
  return s;
}

std::string vtscreen::rowtext(int row) const {
  std::string s = text(1, row, ncols);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string vtscreen::runon(int row) const {
  std::string s;
  // rowtext trims each row, so a blank in the last column is missing where two rows join.
  for (int r = row; r <= nrows && !rowtext(r).empty(); ++r) s += rowtext(r);
  return s;
}

std::string vtscreen::dump() const {
  std::string s;
  for (int r = 1; r <= nrows; ++r) {
    s += rowtext(r);
    s += '\n';
  }
  return s;
}

int vtscreen::cursorcol() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
  return p.col + 1;
}

int vtscreen::cursorrow() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
  return p.row + 1;
}

void expecttext(const vtscreen& s, int col, int row, const std::string& text, int fg, int bg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    cell x = s.at(col + static_cast<int>(i), row);
    SCOPED_TRACE("column " + std::to_string(col + static_cast<int>(i)) + ", row " + std::to_string(row));
    // Compared byte by byte, one cell for each, so text has to be plain ASCII. The default colour
    // cannot be expected here, as ansi gives only 0 to 15.
    EXPECT_EQ(x.ch, static_cast<char32_t>(text[i]));
    EXPECT_EQ(x.fg, ansi(fg));
    EXPECT_EQ(x.bg, ansi(bg));
  }
}

}  // namespace testing_support
