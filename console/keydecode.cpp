// The key decoder: terminal input bytes to PC keystrokes.
//
// A terminal sends a key without a character as an escape sequence, in
// the forms of its family (xterm, VT220, rxvt, the Linux console, GNU
// screen, tmux); the PC gives the same key as code 0 and a scan code, with
// a scan code of its own for each Shift, Ctrl and Alt combination. Where
// several modifiers are held, Alt wins over Ctrl and Ctrl over Shift, as
// on a PC. Sequences outside these keys are taken whole and deliver
// nothing, so that nothing outside the program's key tables acts.
#include "console/keydecode.h"
#include "console/utf8.h"

#include "console/cp437.h"

namespace plintago {

// The keys without a character, in the order of the scan tables.
enum : uint8_t {
  kf1 = 0,  // F1 to F12 are kf1 + 0 to kf1 + 11
  kup = 12, kdown, kleft, kright, khome, kend, kpgup, kpgdn, kins, kdel, keycount
};

constexpr uint8_t withshift = 1;
constexpr uint8_t withalt = 2;
constexpr uint8_t withctrl = 4;

// Shift with a cursor key gives the plain key's code, as on a PC.
static const uint8_t plainscan[keycount] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,
                                            72, 80, 75, 77, 71, 79, 73, 81, 82, 83};
static const uint8_t shiftscan[keycount] = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136,
                                            72, 80, 75, 77, 71, 79, 73, 81, 82, 83};
static const uint8_t ctrlscan[keycount] = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138,
                                           141, 145, 115, 116, 119, 117, 132, 118, 146, 147};
static const uint8_t altscan[keycount] = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140,
                                          152, 160, 155, 157, 151, 159, 153, 161, 162, 163};

// The PC scan codes of the letters a to z, for Alt with a letter.
static const uint8_t letterscan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// What the front of the input stands for, before the modifiers of a
// named key are turned into its scan code.
enum seqkind : uint8_t { incomplete, nothing, named, stroke };
struct seqkey {
  size_t used;
  seqkind kind;
  uint8_t key;   // named: the key
  uint8_t mods;  // named: withshift, withalt, withctrl
  keystroke ks;  // stroke: the keystroke as it stands
};

static seqkey waitmore() { return {0, incomplete, 0, 0, {0, 0}}; }
static seqkey dropped(size_t used) { return {used, nothing, 0, 0, {0, 0}}; }
static seqkey namedkey(size_t used, int key, int mods) {
  return {used, named, static_cast<uint8_t>(key), static_cast<uint8_t>(mods), {0, 0}};
}
static seqkey strokekey(size_t used, int code, int scan) {
  return {used, stroke, 0, 0, {static_cast<uint8_t>(code), static_cast<uint8_t>(scan)}};
}

static bool isdigit(uint8_t c) { return c >= '0' && c <= '9'; }

// xterm's modifier parameter, 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta), as
// the layer's modifier bits (Meta counts as Alt); -1 for a value that is
// no modifier.
static int xtermmods(int m) {
  if (m <= 1) return 0;
  if (m > 16) return -1;
  int bits = m - 1;
  int mods = 0;
  if (bits & 1) mods |= withshift;
  if (bits & (2 | 8)) mods |= withalt;
  if (bits & 4) mods |= withctrl;
  return mods;
}

// The key of "ESC [ n ~"; rxvt's 25 to 34 are Shift-F3 to Shift-F10
// (the VT220's F13 to F20). Returns false for a number that is no key.
static bool tildekey(int n, int& key, int& mods) {
  mods = 0;
  switch (n) {
    case 1: case 7: key = khome; return true;
    case 2: key = kins; return true;
    case 3: key = kdel; return true;
    case 4: case 8: key = kend; return true;
    case 5: key = kpgup; return true;
    case 6: key = kpgdn; return true;
    case 11: case 12: case 13: case 14: case 15: key = kf1 + n - 11; return true;
    case 17: case 18: case 19: case 20: case 21: key = kf1 + 5 + n - 17; return true;
    case 23: case 24: key = kf1 + 10 + n - 23; return true;
    case 25: case 26: key = kf1 + 2 + n - 25; mods = withshift; return true;
    case 28: case 29: key = kf1 + 4 + n - 28; mods = withshift; return true;
    case 31: case 32: case 33: case 34: key = kf1 + 6 + n - 31; mods = withshift; return true;
    default: return false;
  }
}

// Alt with a character: the letters, digits, "-" and "=" have PC codes;
// any other character delivers nothing (Alt-] would give scan code 27,
// which a key loop would take for Esc).
static seqkey altchar(size_t used, uint8_t c) {
  if (c >= 'a' && c <= 'z') return strokekey(used, 0, letterscan[c - 'a']);
  if (c >= 'A' && c <= 'Z') return strokekey(used, 0, letterscan[c - 'A']);
  if (c >= '1' && c <= '9') return strokekey(used, 0, 120 + c - '1');
  if (c == '0') return strokekey(used, 0, 129);
  if (c == '-') return strokekey(used, 0, 130);
  if (c == '=') return strokekey(used, 0, 131);
  return dropped(used);
}

// The key a cursor-key final byte names, the same after CSI and SS3:
// the arrows, Home, End, and F1 to F4; -1 for any other byte.
static int cursorfinal(uint8_t fin) {
  switch (fin) {
    case 'A': return kup;
    case 'B': return kdown;
    case 'C': return kright;
    case 'D': return kleft;
    case 'F': return kend;
    case 'H': return khome;
    case 'P': case 'Q': case 'R': case 'S': return kf1 + fin - 'P';
    default: return -1;
  }
}

// rxvt's arrows with a modifier: the final bytes a to d.
static int rxvtarrow(uint8_t fin) {
  static const uint8_t arrows[4] = {kup, kdown, kright, kleft};
  return arrows[fin - 'a'];
}

// One more digit of a parameter; a number of four digits stops growing.
static int adddigit(int value, char digit) { return value < 1000 ? value * 10 + (digit - '0') : value; }

// The Linux console's F1 to F5, "ESC [ [ A" to "ESC [ [ E".
static seqkey linuxfkey(std::string_view in, bool timedout) {
  if (in.size() == 3) return timedout ? dropped(3) : waitmore();
  uint8_t c = static_cast<uint8_t>(in[3]);
  if (c >= 'A' && c <= 'E') return namedkey(4, kf1 + c - 'A', 0);
  return dropped(c >= 0x20 && c <= 0x7E ? 4 : 3);
}

// The parts of a whole CSI sequence: its parameter bytes in[2..params),
// its final byte, and the bytes it takes.
struct csiform {
  size_t params;
  uint8_t fin;
  size_t end;
  bool plain;  // digits and ";" only: the parameters of a key
};

// Finds the parts of the CSI sequence at the front: parameter bytes,
// intermediate bytes, one final byte. False when the sequence is not
// whole or broken off; s then says what the bytes stand for.
static bool csiparts(std::string_view in, bool timedout, csiform& f, seqkey& s) {
  size_t n = in.size();
  size_t j = 2;
  f.plain = true;
  while (j < n && in[j] >= 0x30 && in[j] <= 0x3F) {
    if (!isdigit(static_cast<uint8_t>(in[j])) && in[j] != ';') f.plain = false;
    ++j;
  }
  f.params = j;
  s = timedout ? dropped(n) : waitmore();
  if (j >= n) return false;
  if (in[j] == '$' && f.plain) {
    f.fin = '$';  // rxvt's Shift form ends in "$", an intermediate byte elsewhere
    f.end = j + 1;
    return true;
  }
  size_t k = j;
  while (k < n && in[k] >= 0x20 && in[k] <= 0x2F) ++k;
  if (k >= n) return false;
  f.fin = static_cast<uint8_t>(in[k]);
  f.end = k + 1;
  if (f.fin < 0x40 || f.fin > 0x7E) s = dropped(k);  // broken off: the odd byte is a key of its own
  else if (k > j) s = dropped(k + 1);
  else return true;
  return false;
}

// The numbers of "n ; m": how many there are (0, 1 or 2), -1 for more.
static int csinumbers(std::string_view params, int numbers[2]) {
  if (params.empty()) return 0;
  int count = 1;
  for (char c : params) {
    if (c == ';') {
      if (++count > 2) return -1;
    } else {
      numbers[count - 1] = adddigit(numbers[count - 1], c);
    }
  }
  return count;
}

// "ESC [ n ~" and rxvt's "ESC [ n ^", "ESC [ n $", "ESC [ n @", with
// xterm's modifier in "ESC [ n ; m ~".
static seqkey csitilde(size_t end, uint8_t fin, const int numbers[2], int count) {
  int key, extra;
  if (!tildekey(numbers[0], key, extra)) return dropped(end);
  int mods = fin == '^' ? withctrl : fin == '$' ? withshift : fin == '@' ? withctrl | withshift : 0;
  if (fin == '~' && count == 2) mods = xtermmods(numbers[1]);
  if (mods < 0) return dropped(end);
  return namedkey(end, key, mods | extra);
}

// The key of a whole CSI sequence of plain parameters.
static seqkey csikey(size_t end, uint8_t fin, const int numbers[2], int count) {
  int key = cursorfinal(fin);
  if (key >= 0) {
    // "ESC [ 1 ; m A", and the older "ESC [ m A".
    int mods = xtermmods(count == 2 ? numbers[1] : numbers[0]);
    return mods < 0 ? dropped(end) : namedkey(end, key, mods);
  }
  if (fin == 'Z') return strokekey(end, 0, 15);  // Shift-Tab
  if (fin >= 'a' && fin <= 'd' && count == 0) return namedkey(end, rxvtarrow(fin), withshift);
  if ((fin == '~' || fin == '^' || fin == '$' || fin == '@') && count >= 1) return csitilde(end, fin, numbers, count);
  return dropped(end);
}

// "ESC [" and what follows: in.size() >= 3.
static seqkey decodecsi(std::string_view in, bool timedout) {
  if (in[2] == '[') return linuxfkey(in, timedout);
  csiform f;
  seqkey s;
  if (!csiparts(in, timedout, f, s)) return s;
  if (f.fin == 'M' && f.params == 2) {
    // A mouse report: "ESC [ M" and three bytes.
    if (in.size() < f.end + 3) return timedout ? dropped(in.size()) : waitmore();
    return dropped(f.end + 3);
  }
  if (!f.plain) return dropped(f.end);
  int numbers[2] = {0, 0};
  int count = csinumbers(in.substr(2, f.params - 2), numbers);
  if (count < 0) return dropped(f.end);
  return csikey(f.end, f.fin, numbers, count);
}

// What SS3 with a final byte and no modifier gives beside the cursor
// keys: rxvt's Ctrl-arrows and the keypad's characters in application
// mode.
static seqkey ss3other(size_t end, uint8_t fin) {
  if (fin >= 'a' && fin <= 'd') return namedkey(end, rxvtarrow(fin), withctrl);
  if (fin == 'M') return strokekey(end, 13, 0);
  if (fin == 'X') return strokekey(end, '=', 0);
  if (fin >= 'j' && fin <= 'y') {
    static const char keypad[] = "*+,-./0123456789";
    return strokekey(end, keypad[fin - 'j'], 0);
  }
  return dropped(end);
}

// "ESC O" and what follows: in.size() >= 3.
static seqkey decodess3(std::string_view in, bool timedout) {
  size_t n = in.size();
  size_t j = 2;
  int m = 0;  // the old xterm's modifier, "ESC O 5 P"
  while (j < n && (isdigit(static_cast<uint8_t>(in[j])) || in[j] == ';')) {
    m = in[j] == ';' ? 0 : adddigit(m, in[j]);
    ++j;
  }
  if (j >= n) return timedout ? dropped(n) : waitmore();
  uint8_t fin = static_cast<uint8_t>(in[j]);
  if (fin < 0x40 || fin > 0x7E) return dropped(j);
  size_t end = j + 1;
  int mods = xtermmods(m);
  if (mods < 0) return dropped(end);
  int key = cursorfinal(fin);
  if (key >= 0) return namedkey(end, key, mods);
  if (j > 2) return dropped(end);
  return ss3other(end, fin);
}

// Input that starts with ESC.
static seqkey decodeesc(std::string_view in, bool timedout, bool utf8) {
  size_t n = in.size();
  if (n == 1) return timedout ? strokekey(1, 27, 0) : waitmore();
  uint8_t c = static_cast<uint8_t>(in[1]);
  if (c == '[') {
    if (n == 2) return timedout ? dropped(2) : waitmore();  // Alt-[ delivers nothing
    return decodecsi(in, timedout);
  }
  if (c == 'O') {
    if (n == 2) return timedout ? altchar(2, 'O') : waitmore();
    return decodess3(in, timedout);
  }
  if (c == 27) {
    // Alt with a key that sends a sequence, or Esc pressed twice.
    if (n == 2) return timedout ? strokekey(1, 27, 0) : waitmore();
    if (in[2] != '[' && in[2] != 'O') return strokekey(1, 27, 0);
    seqkey s = decodeesc(in.substr(1), timedout, utf8);
    if (s.used == 0) return s;
    if (s.kind == named) return namedkey(s.used + 1, s.key, s.mods | withalt);
    return dropped(s.used + 1);
  }
  if (c >= 0x80 && utf8) {
    utf8char u = decodeutf8(in, 1, timedout);
    return u.used == 0 ? waitmore() : dropped(1 + u.used);
  }
  return altchar(2, c);
}

static keyscan found(size_t used, keystroke ks) { return {used, true, ks}; }

// Alt-M from a terminal that sends Alt as the eighth bit (xterm without
// metaSendsEscape, and others): "m" + 128 is the byte 0xED, which a UTF-8
// terminal sends as the character U+00ED "í". Only Alt-M is read this way:
// it is the one Alt key the screens act on, and the other letters' high
// forms ("é" among them) stay the characters they are.
constexpr uint8_t eighthbitaltm = 'm' | 0x80;
static const keystroke altm = {0, letterscan['m' - 'a']};

keyscan decodekey(std::string_view input, bool timedout, bool utf8) {
  if (input.empty()) return {0, false, {0, 0}};
  uint8_t b = static_cast<uint8_t>(input[0]);
  if (b == 27) {
    seqkey s = decodeesc(input, timedout, utf8);
    if (s.kind == named) {
      const uint8_t* scans = (s.mods & withalt)    ? altscan
                             : (s.mods & withctrl)  ? ctrlscan
                             : (s.mods & withshift) ? shiftscan
                                                    : plainscan;
      return found(s.used, {0, scans[s.key]});
    }
    if (s.kind == stroke) return found(s.used, s.ks);
    return {s.used, false, {0, 0}};
  }
  // Enter as CR, LF, or CR LF (and telnet's CR NUL) in one.
  if (b == 13) return found(input.size() > 1 && (input[1] == '\n' || input[1] == '\0') ? 2 : 1, {13, 0});
  if (b == 10) return found(1, {13, 0});
  if (b == 127 || b == 8) return found(1, {8, 0});
  if (b == 0) return found(1, {0, 3});  // Ctrl-@, as on a PC
  if (b == eighthbitaltm && !utf8) return found(1, altm);
  if (b < 0x80 || !utf8) return found(1, {b, 0});
  utf8char u = decodeutf8(input, 0, timedout);
  if (u.used == 0) return {0, false, {0, 0}};
  if (u.valid && u.c == eighthbitaltm) return found(u.used, altm);
  // The byte alone, from a terminal that sends Alt as the eighth bit
  // though the locale is UTF-8: it starts no whole character.
  if (!u.valid && u.used == 1 && b == eighthbitaltm) return found(1, altm);
  // The glyphs of the control codes stand for no key: a typed arrow "←"
  // must not act as Esc.
  int code = u.valid ? cp437code(u.c) : -1;
  if (code >= 32 && code != 127) return found(u.used, {static_cast<uint8_t>(code), 0});
  return {u.used, false, {0, 0}};
}

}  // namespace plintago
