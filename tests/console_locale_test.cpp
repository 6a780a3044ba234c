// UTF-8 glyphs or 7-bit stand-ins: the locale of the environment decides,
// and where the locale it names is not installed (only C.UTF-8 is, on the
// machines the tests run on), its name does. Checked as a table of
// environment settings, and on a started console whose output goes into a
// terminal emulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace plintago;
using namespace testing_support;

namespace {

// LC_ALL, LC_CTYPE and LANG; nullptr leaves the variable unset.
struct setting {
  const char* lcall;
  const char* lcctype;
  const char* lang;
};

void useenv(const setting& s) {
  auto put = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  put("LC_ALL", s.lcall);
  put("LC_CTYPE", s.lcctype);
  put("LANG", s.lang);
}

std::string show(const char* v) { return v ? std::string("\"") + v + "\"" : "unset"; }

std::string describe(const setting& s) {
  return "LC_ALL " + show(s.lcall) + ", LC_CTYPE " + show(s.lcctype) + ", LANG " + show(s.lang);
}

}  // namespace

TEST(Locale, TheFirstLocaleVariableSetDecidesAlsoWhenItIsNotInstalled) {
  struct {
    setting env;
    bool utf8;
  } cases[] = {
      // Installed: the locale's own character set.
      {{nullptr, nullptr, "C.UTF-8"}, true},
      {{nullptr, nullptr, "C.utf8"}, true},
      {{nullptr, nullptr, "C"}, false},
      {{nullptr, nullptr, "POSIX"}, false},
      {{nullptr, nullptr, nullptr}, false},
      // Named but not installed, as ssh brings them from a client.
      {{nullptr, nullptr, "en_US.UTF-8"}, true},
      {{nullptr, nullptr, "de_DE.utf8"}, true},
      {{nullptr, nullptr, "fr_FR.Utf-8"}, true},
      {{nullptr, nullptr, "sv_SE.UTF-8@euro"}, true},
      {{nullptr, "UTF-8", nullptr}, true},  // what macOS sends
      {{nullptr, nullptr, "en_US.ISO-8859-1"}, false},
      {{nullptr, nullptr, "en_US"}, false},
      {{nullptr, nullptr, "de_DE@euro"}, false},
      {{nullptr, nullptr, "ja_JP.UTF-16"}, false},
      {{nullptr, nullptr, "en_UTF-8.ISO-8859-15"}, false},
      // The first one set and not empty decides, in the order LC_ALL,
      // LC_CTYPE, LANG.
      {{"C", nullptr, "en_US.UTF-8"}, false},
      {{"en_US.UTF-8", "C", "C"}, true},
      {{"en_US.ISO-8859-1", nullptr, "C.UTF-8"}, false},
      {{nullptr, "en_US.ISO-8859-1", "en_US.UTF-8"}, false},
      {{nullptr, "en_GB.UTF-8", "C"}, true},
      {{"", "", "en_US.UTF-8"}, true},
      {{"", "en_US.ISO-8859-1", "C.UTF-8"}, false},
      {{"", "", ""}, false},
  };
  // Each case after a case that left an installed UTF-8 locale in force,
  // so that a setting whose locale is missing cannot pass on what the
  // last one set.
  for (auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    useenv({nullptr, nullptr, "C.UTF-8"});
    ASSERT_TRUE(utf8locale());
    useenv(c.env);
    EXPECT_EQ(utf8locale(), c.utf8);
  }
  // And after one that left C in force.
  for (auto& c : cases) {
    SCOPED_TRACE(describe(c.env) + ", after C");
    useenv({"C", nullptr, nullptr});
    ASSERT_FALSE(utf8locale());
    useenv(c.env);
    EXPECT_EQ(utf8locale(), c.utf8);
  }
}

TEST(Locale, ScreensDrawTheGlyphsTheLocaleAllows) {
  struct {
    setting env;
    const char* glyphs;  // the cells of codes 218, 196, 16, 250 and 'A'
  } cases[] = {
      {{nullptr, nullptr, "C.UTF-8"}, "\u250C\u2500\u25BA\u00B7A"},
      {{nullptr, nullptr, "en_US.UTF-8"}, "\u250C\u2500\u25BA\u00B7A"},
      {{nullptr, "UTF-8", "C"}, "\u250C\u2500\u25BA\u00B7A"},
      {{nullptr, nullptr, "en_US.ISO-8859-1"}, "+->.A"},
      {{"C", nullptr, "en_US.UTF-8"}, "+->.A"},
      {{nullptr, nullptr, "POSIX"}, "+->.A"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    useenv(c.env);
    setenv("TERM", "xterm", 1);
    ptypair pty;
    ttyin = pty.slave;
    ttyout = pty.slave;
    startconsole();
    breakexits = false;
    setfore(yellow);
    setback(blue);
    moveto(5, 3);
    writestr("\xDA\xC4\x10\xFA" "A");
    endconsole();
    vtscreen s;
    std::string out = pty.drain();
    s.feed(out);
    EXPECT_EQ(s.text(5, 3, 5), c.glyphs);
    EXPECT_EQ(s.at(5, 3).fg, ansi(yellow));
    bool sevenbit = std::string(c.glyphs).find('+') != std::string::npos;
    if (sevenbit) {
      for (char byte : out) {
        unsigned char b = static_cast<unsigned char>(byte);
        ASSERT_LT(b, 128) << "a byte above 127 without UTF-8";
      }
    }
  }
}
