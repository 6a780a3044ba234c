// A line on standard error shows every byte that could drive a terminal
// as "?": the C0 controls and DEL, the C1 controls (U+0080 to U+009F, of
// which U+009B is a one-character CSI), and every byte of no whole UTF-8
// character (a lone 0x9B is that same CSI to a terminal that reads bytes);
// whole characters pass as they are.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/fatal.h"

namespace {

// What errline writes for text, read back from a pipe in its place.
std::string written(const std::string& text) {
  int p[2];
  if (pipe(p) != 0) return "(no pipe)";
  const int saved = dup(2);
  dup2(p[1], 2);
  plintago::errline(text);
  dup2(saved, 2);
  close(saved);
  close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  return out;
}

TEST(ErrLine, ControlsAndBrokenCharactersShowAsQuestionMarks) {
  struct { const char* what; std::string text, shown; } cases[] = {
      {"plain text", "plintago: /srv/bbs/FAREAS.DAT", "plintago: /srv/bbs/FAREAS.DAT"},
      {"C0 controls and DEL", "a\x1b[2J\tb\x7f", "a?[2J?b?"},
      {"the C1 CSI", "a\xc2\x9b" "2Jb", "a?2Jb"},
      {"the first and last C1 control", "\xc2\x80|\xc2\x9f", "?|?"},
      {"the first character past C1", "\xc2\xa0", "\xc2\xa0"},
      {"a lone CSI byte", "a\x9b" "2J", "a?2J"},
      {"whole characters of two to four bytes", "\xc3\xbc \xe2\x94\x80 \xf0\x9f\x98\x80", "\xc3\xbc \xe2\x94\x80 \xf0\x9f\x98\x80"},
      {"a character cut short at the end", "ab\xe2\x94", "ab??"},
      {"a character cut short by another", "\xe2\x94" "a", "??a"},
      {"an overlong form", "\xc0\xaf \xe0\x80\xaf", "?? ???"},
      {"a surrogate", "\xed\xa0\x80", "???"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80", "???? ??"},
      {"a continuation byte alone", "\x80\xbf", "??"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(c.text), c.shown + "\n");
  }
}

TEST(ErrLine, ALongLineGoesOutWholeAndCharactersAreNotCutAtTheBuffer) {
  // Longer than errline's own buffer, with four-byte characters across
  // every place where the buffer fills.
  std::string text;
  for (int k = 0; k < 300; ++k) text += k % 3 ? "x" : "\xf0\x9f\x98\x80";
  text += "\xc2\x9b";
  std::string shown = text.substr(0, text.size() - 2) + "?";
  EXPECT_EQ(written(text), shown + "\n");
}

}  // namespace
