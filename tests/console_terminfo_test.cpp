// Every common terminal, as the machine's terminfo describes it: the keys
// each entry names decode to the PC codes, in both cursor-key modes, and
// every sequence the program writes during a session is one the entry
// shows the terminal understands.
//
// The entries are read at test time with infocmp and tput, not copied into
// the test, so the test follows the machine's terminfo. scripts/test
// installs the entries (ncurses-base and ncurses-term); a missing entry is
// a failure.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/keydecode.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

const char* const terms[] = {"xterm",        "xterm-256color", "screen", "screen-256color",
                             "tmux-256color", "linux",          "rxvt-unicode", "vt220"};

// A terminfo string as infocmp writes it, turned into its bytes.
std::string unescape(const std::string& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      char n = v[++i];
      s += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
    } else if (c == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      switch (n) {
        case 'E': case 'e': s += '\x1b'; break;
        case 'n': case 'l': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 's': s += ' '; break;
        default:
          if (n >= '0' && n <= '7') {
            int o = n - '0';
            for (int k = 0; k < 2 && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '7'; ++k)
              o = o * 8 + (v[++i] - '0');
            s += static_cast<char>(o == 0 ? 0x80 : o);
          } else {
            s += n;  // \\ \^ \, \:
          }
      }
    } else {
      s += c;
    }
  }
  return s;
}

struct entry {
  std::map<std::string, std::string> strs;  // the bytes of each string capability
  std::map<std::string, long> nums;
  std::set<std::string> flags;
  bool has(const std::string& cap) const { return strs.count(cap) != 0; }
  std::string str(const std::string& cap) const { return has(cap) ? strs.at(cap) : ""; }
};

entry loadentry(const std::string& term) {
  int status = -1;
  std::string text = runshell("infocmp -1 -x " + term + " 2>/dev/null", &status);
  entry e;
  if (status != 0) return e;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '\t') continue;
    line = line.substr(1);
    if (!line.empty() && line.back() == ',') line.pop_back();
    size_t eq = line.find('=');
    size_t hash = line.find('#');
    if (eq != std::string::npos && (hash == std::string::npos || eq < hash)) {
      e.strs[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    } else if (hash != std::string::npos) {
      e.nums[line.substr(0, hash)] = std::strtol(line.c_str() + hash + 1, nullptr, 0);
    } else {
      e.flags.insert(line);
    }
  }
  return e;
}

// The entries, read once per test process.
const entry& entryof(const std::string& term) {
  static std::map<std::string, entry> cache;
  auto it = cache.find(term);
  if (it == cache.end()) it = cache.emplace(term, loadentry(term)).first;
  return it->second;
}

// The decoder's answer for the whole of seq, as a complete input.
std::string decoded(const std::string& seq) {
  plintago::keyscan k = plintago::decodekey(seq, false, true);
  if (k.used != seq.size()) return "took " + std::to_string(k.used) + " of " + std::to_string(seq.size()) + " bytes";
  if (!k.found) return "nothing";
  return std::to_string(k.key.code) + "," + std::to_string(k.key.scan);
}

std::string pc(int scan) { return "0," + std::to_string(scan); }

std::string printable(const std::string& s) {
  std::string o;
  for (char byte : s) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == 27) o += "\\E";
    else if (c < 32 || c >= 127) { char b[8]; std::snprintf(b, sizeof b, "\\x%02x", c); o += b; }
    else o += static_cast<char>(c);
  }
  return o;
}

struct keycap {
  std::string cap;
  int scan;
};

// The unmodified keys and their PC scan codes.
std::vector<keycap> plainkeys() {
  std::vector<keycap> v = {{"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71},
                           {"kend", 79},  {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83},
                           {"kf11", 133}, {"kf12", 134}};
  for (int f = 1; f <= 10; ++f) v.push_back({"kf" + std::to_string(f), 58 + f});
  return v;
}

// The cursor block with modifiers, as the extended names give them
// (kUP5 is Ctrl-Up, kUP3 Alt-Up...), with the PC's scan codes: Shift
// gives the plain key's code; where several modifiers are held, Alt wins
// over Ctrl and Ctrl over Shift.
std::vector<keycap> modifiedkeys() {
  struct block { const char* name; int plain, alt, ctrl; };
  const block keys[] = {{"UP", 72, 152, 141},  {"DN", 80, 160, 145},  {"LFT", 75, 155, 115},
                        {"RIT", 77, 157, 116}, {"HOM", 71, 151, 119}, {"END", 79, 159, 117},
                        {"PRV", 73, 153, 132}, {"NXT", 81, 161, 118}, {"IC", 82, 162, 146},
                        {"DC", 83, 163, 147}};
  std::vector<keycap> v = {{"kri", 72}, {"kind", 80}, {"kcbt", 15}};
  for (const auto& k : keys) {
    std::string n = std::string("k") + k.name;
    v.push_back({n, k.plain});         // Shift
    v.push_back({n + "3", k.alt});     // Alt
    v.push_back({n + "4", k.alt});     // Shift-Alt
    v.push_back({n + "5", k.ctrl});    // Ctrl
    v.push_back({n + "6", k.ctrl});    // Shift-Ctrl
    v.push_back({n + "7", k.alt});     // Ctrl-Alt
  }
  return v;
}

// What a key of one entry gives instead of its PC code, and why.
struct keyexception {
  const char* term;
  const char* cap;
  const char* gives;
  const char* why;
};
const keyexception keyexceptions[] = {
    {"linux", "kcbt", "nothing",
     "the Linux console sends Esc Tab for Shift-Tab, which is Alt-Tab; no screen of the program reads either"},
};

void expectkey(const std::string& term, const std::string& cap, const std::string& seq, const std::string& want) {
  SCOPED_TRACE(term + " " + cap + "=" + printable(seq));
  std::string expected = want;
  for (const auto& x : keyexceptions)
    if (term == x.term && cap == x.cap) expected = x.gives;
  EXPECT_EQ(decoded(seq), expected);
  if (expected == "nothing") return;
  // Until the last byte the decoder waits for more; a second key right
  // behind the first is left for the next read.
  for (size_t n = 1; n < seq.size(); ++n)
    EXPECT_EQ(plintago::decodekey(seq.substr(0, n), false, true).used, 0u) << "after " << n << " bytes";
  EXPECT_EQ(plintago::decodekey(seq + seq, false, true).used, seq.size());
}

}  // namespace

TEST(Terminfo, EveryTerminalsKeysGiveThePcCodes) {
  for (const char* term : terms) {
    const entry& e = entryof(term);
    ASSERT_FALSE(e.strs.empty()) << "no terminfo entry for " << term
                                 << " on this machine: scripts/test installs ncurses-base and ncurses-term";
    // Every entry names the arrows and the page keys.
    for (const char* cap : {"kcuu1", "kcud1", "kcub1", "kcuf1", "kpp", "knp", "kf1", "kf8"})
      EXPECT_TRUE(e.has(cap)) << term << " has no " << cap;
    for (const auto& k : plainkeys())
      if (e.has(k.cap)) expectkey(term, k.cap, e.str(k.cap), pc(k.scan));
    for (const auto& k : modifiedkeys())
      if (e.has(k.cap)) expectkey(term, k.cap, e.str(k.cap), pc(k.scan));
  }
}

// The entries give the cursor keys as the terminal sends them in the
// application mode that smkx turns on. The program never turns it on (see
// below), so where smkx switches DECCKM the terminal sends the normal-mode
// forms, with "ESC [" in place of "ESC O".
TEST(Terminfo, CursorKeysInNormalModeGiveTheSameCodes) {
  int tested = 0;
  for (const char* term : terms) {
    const entry& e = entryof(term);
    if (e.str("smkx").find("\x1b[?1h") == std::string::npos) continue;
    for (const auto& k : plainkeys()) {
      std::string seq = e.str(k.cap);
      if (k.cap.rfind("kcu", 0) != 0 && k.cap != "khome" && k.cap != "kend") continue;
      if (seq.rfind("\x1bO", 0) != 0) continue;
      expectkey(term, k.cap + " (normal mode)", "\x1b[" + seq.substr(2), pc(k.scan));
      ++tested;
    }
  }
  // xterm, screen and tmux all switch DECCKM.
  EXPECT_GT(tested, 0);
}

namespace {

// One sequence or character of the program's output.
struct token {
  enum kind { csi, esc, control, text } k;
  std::string raw;
  std::string params;  // csi: the parameter bytes
  std::string inter;   // csi: the intermediate bytes
  char final = 0;      // csi: the final byte; esc: the byte after ESC
};

std::vector<token> tokenize(const std::string& out) {
  std::vector<token> v;
  size_t i = 0;
  while (i < out.size()) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    token t{};
    if (c == 27 && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3f) t.params += out[j++];
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2f) t.inter += out[j++];
      t.k = token::csi;
      t.final = j < out.size() ? out[j] : 0;
      t.raw = out.substr(i, j + 1 - i);
      i = j + 1;
    } else if (c == 27) {
      t.k = token::esc;
      t.final = i + 1 < out.size() ? out[i + 1] : 0;
      t.raw = out.substr(i, 2);
      i += 2;
    } else if (c < 32 || c == 127) {
      t.k = token::control;
      t.final = static_cast<char>(c);
      t.raw = out.substr(i, 1);
      ++i;
    } else {
      t.k = token::text;
      t.raw = out.substr(i, 1);
      ++i;
    }
    v.push_back(t);
  }
  return v;
}

// "?" and the final byte: what kind of control sequence a CSI is.
std::string signature(const token& t) {
  std::string s;
  if (!t.params.empty() && (t.params[0] == '?' || t.params[0] == '>' || t.params[0] == '=')) s += t.params[0];
  return s + t.inter + t.final;
}

// A parametrized string with every number it would print shown as 1 and
// its other % operations left out: enough to see which sequences it makes.
std::string withoutparams(const std::string& v) {
  std::string s = std::regex_replace(v, std::regex(R"(%:?[-+# ]*[0-9.]*[doxXc])"), "1");
  s = std::regex_replace(s, std::regex(R"(%(p[1-9]|[Pg][a-zA-Z]|\{[0-9]+\}|'.'|[?te;i+*/m&|^=<>!~AOls-]))"), "");
  return std::regex_replace(s, std::regex("%%"), "%");
}

// The CSI kinds that the entry's strings use, and every private mode
// they set or reset ("?25h").
void entrykinds(const entry& e, std::set<std::string>& kinds, std::set<std::string>& modes) {
  for (const auto& [name, value] : e.strs) {
    if (name.size() > 1 && name[0] == 'k') continue;  // keys are input, not output
    for (const auto& t : tokenize(withoutparams(value))) {
      if (t.k != token::csi) continue;
      kinds.insert(signature(t));
      if (!t.params.empty() && t.params[0] == '?') {
        std::istringstream ps(t.params.substr(1));
        std::string p;
        while (std::getline(ps, p, ';')) modes.insert("?" + p + t.final);
      }
    }
  }
}

// The parameters of an SGR, each one a unit: "31", or "38;5;9" for an
// indexed colour.
std::vector<std::string> sgrparams(const token& t) {
  std::vector<std::string> raw, v;
  std::istringstream ps(t.params);
  std::string p;
  while (std::getline(ps, p, ';')) raw.push_back(p.empty() ? "0" : p);
  if (raw.empty()) raw.push_back("0");
  for (size_t i = 0; i < raw.size(); ++i) {
    if ((raw[i] == "38" || raw[i] == "48") && i + 2 < raw.size() && raw[i + 1] == "5") {
      v.push_back(raw[i] + ";5;" + raw[i + 2]);
      i += 2;
    } else {
      v.push_back(std::to_string(std::atoi(raw[i].c_str())));
    }
  }
  return v;
}

// The SGR parameters the entry produces for its attributes and for each
// of the first 16 colours it has, from tput.
std::set<std::string> entrysgr(const std::string& term, const entry& e) {
  std::set<std::string> allowed;
  std::vector<std::string> outs;
  for (const char* cap : {"sgr0", "bold", "blink", "rev", "smso", "smul", "op", "dim"}) outs.push_back(e.str(cap));
  long colours = e.nums.count("colors") ? e.nums.at("colors") : 0;
  for (long n = 0; n < colours && n < 16; ++n)
    for (const char* cap : {"setaf", "setab", "setf", "setb"})
      if (e.has(cap)) outs.push_back(runshell("tput -T" + term + " " + cap + " " + std::to_string(n)));
  for (const auto& s : outs)
    for (const auto& t : tokenize(s))
      if (t.k == token::csi && t.final == 'm' && t.params.find(':') == std::string::npos)
        for (const auto& p : sgrparams(t)) allowed.insert(p);
  return allowed;
}

// Where the program goes beyond an entry, what it sends there and why the
// terminal still shows the screens right.
struct outputexception {
  const char* term;
  const char* what;  // "sgr 90-97", "kind G", "bce"
  const char* why;
};
const outputexception outputexceptions[] = {
    {"xterm", "sgr 90-97", "xterm takes the aixterm bright colours; its 8-colour entry does not name them"},
    {"screen", "sgr 90-97", "GNU screen takes the aixterm bright colours; its 8-colour entry does not name them"},
    {"linux", "sgr 90-97", "the Linux console takes the bright colours 90-97; its entry names 8 colours"},
    {"rxvt-unicode", "sgr 90-97", "rxvt-unicode takes the aixterm bright colours; its entry names them as 38;5;n"},
    {"tmux-256color", "kind X", "tmux erases with ECH; its entry has no ech"},
    {"tmux-256color", "bce", "tmux erases in the current background, as the tmux smoke test shows; its entry has no bce"},
    // A VT220 has no colours: the program sends the same colours as
    // everywhere, and the terminal ignores SGR parameters it does not know,
    // so the screens show in its one colour, the text all there.
    {"vt220", "sgr 30-47", "a VT220 ignores colour parameters"},
    {"vt220", "sgr 90-97", "a VT220 ignores colour parameters"},
    {"vt220", "bce", "without colours an erase has no background to show"},
};

// The departures that happen only on a terminal wider than the screen's
// 80 columns, where the program may not erase to the end of a row.
const char* const wideonlyexceptions[] = {"tmux-256color|kind X"};

bool wideonly(const std::string& term, const std::string& what) {
  for (const char* x : wideonlyexceptions)
    if (term + "|" + what == x) return true;
  return false;
}

std::set<std::string> exceptionsused;  // "term|what"

bool excepted(const std::string& term, const std::string& what) {
  for (const auto& x : outputexceptions)
    if (term == x.term && what == x.what) {
      exceptionsused.insert(term + "|" + what);
      return true;
    }
  return false;
}

std::string sgrclass(const std::string& unit) {
  int p = unit.find(';') == std::string::npos ? std::atoi(unit.c_str()) : -1;
  if (p >= 90 && p <= 97) return "sgr 90-97";
  if (p >= 30 && p <= 47) return "sgr 30-47";
  return "sgr " + unit;
}

// A session that reaches every screen: the menu, the list with scrolling,
// page moves, marking, a move, the help, a refusal, the save question
// (answered No) and the exit banner. Keys are sent as the entry names
// them, in normal cursor-key mode, one run at a time; a lone Esc waits
// for the screen it opens. Returns everything the program wrote.
std::string session(const std::string& term, const entry& e, int cols, int rows, const std::string& lang) {
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 60 5";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> env = {"TERM=" + term, "LANG=" + lang, "PATH=/usr/bin:/bin", "CONCORD=" + host.path};
  ptyprog p({PLINTAGO_BIN}, env, cols, rows);
  auto key = [&](const std::string& cap) {
    std::string s = e.str(cap);
    if (s.rfind("\x1bO", 0) == 0 && cap.rfind("kf", 0) != 0) s = "\x1b[" + s.substr(2);
    return s;
  };
  auto shown = [&](const char* text) { EXPECT_TRUE(p.waitfortext(text, 5000)) << text << "\n" << p.screen().dump(); };
  shown("Exit program");
  p.send(key("kcud1") + key("kcuu1") + "\r");
  shown("Group Name");
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += key("kcud1");
  keys += key("knp") + key("kend") + key("khome") + " " + key("kcud1") + " " + key("kf8");
  // The help, closed by a key; Alt-M with the bar inside the block, and
  // the refusal closed by a key.
  keys += key("kf1") + "x" + "\x1bm" + "x";
  p.send(keys);
  shown("Changes: Yes");
  p.settle(50);
  p.sendesc();
  shown("Save changes");
  p.send("n");
  shown("Exit program");
  p.sendesc();
  int status = p.waitexit(10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string& out = p.output();
  EXPECT_NE(out.find("Keys: "), std::string::npos);
  EXPECT_NE(out.find("Cursor in marked block"), std::string::npos);
  return out;
}

struct sessioncase {
  int cols, rows;
  const char* lang;
};

// Checks one session's output against the entry; returns the kinds of
// CSI sequence it held.
std::set<std::string> checkoutput(const std::string& term, const entry& e, const std::string& out) {
  std::set<std::string> kinds, modes, used;
  entrykinds(e, kinds, modes);
  std::set<std::string> allowed = entrysgr(term, e);
  // Each fault once, with the first sequence that showed it.
  std::map<std::string, std::string> faults;
  auto fault = [&](const std::string& what, const token& t) { faults.emplace(what, printable(t.raw)); };
  bool colouredbg = false;
  for (const auto& t : tokenize(out)) {
    switch (t.k) {
      case token::csi: {
        std::string sig = signature(t);
        used.insert(sig);
        if (!kinds.count(sig) && !excepted(term, "kind " + sig)) fault("the entry shows no CSI ... " + sig, t);
        if (sig == "?h" || sig == "?l") {
          std::string m = "?" + t.params.substr(1) + t.final;
          if (!modes.count(m)) fault("the entry never sets mode " + m, t);
        }
        if (t.final == 'm') {
          for (const auto& prm : sgrparams(t)) {
            if (!allowed.count(prm) && !excepted(term, sgrclass(prm))) fault("the entry has no SGR " + prm, t);
            int n = std::atoi(prm.c_str());
            if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107) || prm.rfind("48;", 0) == 0) colouredbg = true;
            if (prm == "0" || prm == "49") colouredbg = false;
          }
        }
        if ((t.final == 'K' || t.final == 'X' || t.final == 'J') && colouredbg && !e.flags.count("bce") &&
            !excepted(term, "bce"))
          fault("an erase in a background colour, and the entry has no bce", t);
        break;
      }
      case token::esc:
        fault("an escape sequence outside CSI", t);
        break;
      case token::control:
        // Carriage return and line feed only: the glyphs of codes below 32
        // go out as characters, never as the control bytes.
        if (t.final == '\r') {
          if (e.str("cr") != "\r") fault("CR, and the entry's cr is another", t);
        } else if (t.final == '\n') {
          if (e.str("cud1") != "\n" && e.str("ind") != "\n") fault("LF, and the entry moves down otherwise", t);
        } else {
          fault("a control byte", t);
        }
        break;
      case token::text:
        break;
    }
  }
  for (const auto& [what, first] : faults) ADD_FAILURE() << what << " (first: " << first << ")";
  return used;
}

}  // namespace

// One session a test, so that CTest runs them side by side: each
// terminal at 80 x 25 exactly, and on a bigger terminal, on which the
// program erases cell by cell instead of to the end of the row.
struct outputcase {
  const char* term;
  int cols, rows;
};

std::vector<outputcase> outputcases() {
  std::vector<outputcase> v;
  for (const char* term : terms)
    for (auto size : {std::pair{80, 25}, std::pair{100, 30}}) v.push_back({term, size.first, size.second});
  return v;
}

void PrintTo(const outputcase& c, std::ostream* os) { *os << c.term << " at " << c.cols << " x " << c.rows; }

class TerminfoOutput : public ::testing::TestWithParam<outputcase> {};

TEST_P(TerminfoOutput, TheProgramWritesOnlyWhatTheEntryShows) {
  const std::string term = GetParam().term;
  const entry& e = entryof(term);
  ASSERT_FALSE(e.strs.empty()) << "no terminfo entry for " << term;
  const sessioncase c = {GetParam().cols, GetParam().rows, "C.UTF-8"};
  SCOPED_TRACE(term + " at " + std::to_string(c.cols) + " x " + std::to_string(c.rows));
  exceptionsused.clear();  // this session's alone, also when one process runs them all
  std::string out = session(term, e, c.cols, c.rows, c.lang);
  std::set<std::string> used = checkoutput(term, e, out);
  // Cursor position, colours and an erase are in every session; the
  // program never switches the keypad or the cursor keys to application
  // mode, nor to the alternate screen.
  EXPECT_TRUE(used.count("H"));
  EXPECT_TRUE(used.count("m"));
  EXPECT_TRUE(used.count("K") || used.count("X") || term.rfind("screen", 0) == 0);
  EXPECT_EQ(out.find("\x1b[?1h"), std::string::npos);
  EXPECT_EQ(out.find("\x1b="), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
  // Every departure the table names for this terminal really happens, in
  // every session (those of a wider terminal only in the wider one): the
  // table stays true to what the program sends.
  for (const auto& x : outputexceptions) {
    if (term != x.term) continue;
    bool wanted = c.cols > 80 || !wideonly(term, x.what);
    EXPECT_EQ(exceptionsused.count(term + "|" + x.what) != 0, wanted)
        << (wanted ? "not sent any more: " : "sent at 80 columns too: ") << x.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminfoOutput, ::testing::ValuesIn(outputcases()),
                         [](const ::testing::TestParamInfo<outputcase>& param) {
                           std::string n = param.param.term;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n + "_" + std::to_string(param.param.cols) + "x" +
                                  std::to_string(param.param.rows);
                         });

// Without a UTF-8 locale the glyphs go out as 7-bit stand-ins: a terminal
// that takes no UTF-8 (a VT220, a Linux console in another code page)
// gets no byte above 127.
class TerminfoSevenBit : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoSevenBit, WithoutUtf8TheOutputIsSevenBit) {
  const char* term = GetParam();
  SCOPED_TRACE(term);
  const entry& e = entryof(term);
  ASSERT_FALSE(e.strs.empty());
  std::string out = session(term, e, 80, 25, "C");
  checkoutput(term, e, out);
  size_t high = 0;
  for (char byte : out) {
    unsigned char c = static_cast<unsigned char>(byte);
    high += c >= 128;
  }
  EXPECT_EQ(high, 0u);
}

INSTANTIATE_TEST_SUITE_P(Terminfo, TerminfoSevenBit, ::testing::Values("vt220", "linux"));
