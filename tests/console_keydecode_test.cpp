// The key decoder on its own: the bytes of each terminal family's keys,
// and the codes getkey must deliver for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keydecode.h"

using plintago::decodekey;
using plintago::keyscan;

namespace {

// The codes getkey delivers for the input, in order: an extended key as 0
// and its scan code. An incomplete front is decided as when the Esc
// timeout has passed.
std::vector<int> codesof(std::string_view in, bool utf8 = true) {
  std::vector<int> codes;
  while (!in.empty()) {
    keyscan k = decodekey(in, false, utf8);
    if (k.used == 0) k = decodekey(in, true, utf8);
    if (k.used == 0 || k.used > in.size()) {
      ADD_FAILURE() << "no progress";
      break;
    }
    if (k.found) {
      codes.push_back(k.key.code);
      if (k.key.code == 0) codes.push_back(k.key.scan);
    }
    in.remove_prefix(k.used);
  }
  return codes;
}

std::string shown(std::string_view bytes) {
  std::string s;
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == 27)
      s += "ESC";
    else if (c < 32 || c >= 127)
      s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      s += static_cast<char>(c);
  }
  return s;
}

struct keycase {
  const char* family;
  std::string bytes;
  std::vector<int> codes;
};

// clang-format off
const std::vector<keycase> keycases = {
    // xterm, normal cursor-key mode, and the keypad's Home and End.
    {"xterm", "\x1b[A", {0, 72}}, {"xterm", "\x1b[B", {0, 80}}, {"xterm", "\x1b[C", {0, 77}},
    {"xterm", "\x1b[D", {0, 75}}, {"xterm", "\x1b[H", {0, 71}}, {"xterm", "\x1b[F", {0, 79}},
    // Application cursor-key mode (and GNU screen, tmux).
    {"SS3", "\x1bOA", {0, 72}}, {"SS3", "\x1bOB", {0, 80}}, {"SS3", "\x1bOC", {0, 77}},
    {"SS3", "\x1bOD", {0, 75}}, {"SS3", "\x1bOH", {0, 71}}, {"SS3", "\x1bOF", {0, 79}},
    // VT220 editing keys.
    {"VT220", "\x1b[1~", {0, 71}}, {"VT220", "\x1b[2~", {0, 82}}, {"VT220", "\x1b[3~", {0, 83}},
    {"VT220", "\x1b[4~", {0, 79}}, {"VT220", "\x1b[5~", {0, 73}}, {"VT220", "\x1b[6~", {0, 81}},
    {"rxvt", "\x1b[7~", {0, 71}},  {"rxvt", "\x1b[8~", {0, 79}},
    // Function keys.
    {"xterm", "\x1bOP", {0, 59}},  {"xterm", "\x1bOQ", {0, 60}},  {"xterm", "\x1bOR", {0, 61}},
    {"xterm", "\x1bOS", {0, 62}},  {"VT220", "\x1b[11~", {0, 59}}, {"VT220", "\x1b[12~", {0, 60}},
    {"VT220", "\x1b[13~", {0, 61}}, {"VT220", "\x1b[14~", {0, 62}}, {"VT220", "\x1b[15~", {0, 63}},
    {"VT220", "\x1b[17~", {0, 64}}, {"VT220", "\x1b[18~", {0, 65}}, {"VT220", "\x1b[19~", {0, 66}},
    {"VT220", "\x1b[20~", {0, 67}}, {"VT220", "\x1b[21~", {0, 68}}, {"VT220", "\x1b[23~", {0, 133}},
    {"VT220", "\x1b[24~", {0, 134}},
    {"linux", "\x1b[[A", {0, 59}}, {"linux", "\x1b[[B", {0, 60}}, {"linux", "\x1b[[C", {0, 61}},
    {"linux", "\x1b[[D", {0, 62}}, {"linux", "\x1b[[E", {0, 63}},
    // xterm modifiers: Ctrl.
    {"xterm ctrl", "\x1b[1;5A", {0, 141}}, {"xterm ctrl", "\x1b[1;5B", {0, 145}},
    {"xterm ctrl", "\x1b[1;5D", {0, 115}}, {"xterm ctrl", "\x1b[1;5C", {0, 116}},
    {"xterm ctrl", "\x1b[1;5H", {0, 119}}, {"xterm ctrl", "\x1b[1;5F", {0, 117}},
    {"xterm ctrl", "\x1b[5;5~", {0, 132}}, {"xterm ctrl", "\x1b[6;5~", {0, 118}},
    {"xterm ctrl", "\x1b[2;5~", {0, 146}}, {"xterm ctrl", "\x1b[3;5~", {0, 147}},
    {"xterm ctrl", "\x1b[1;5P", {0, 94}},  {"xterm ctrl", "\x1b[21;5~", {0, 103}},
    {"xterm ctrl", "\x1b[23;5~", {0, 137}}, {"xterm ctrl", "\x1b[24;5~", {0, 138}},
    // Alt.
    {"xterm alt", "\x1b[1;3A", {0, 152}}, {"xterm alt", "\x1b[1;3B", {0, 160}},
    {"xterm alt", "\x1b[1;3D", {0, 155}}, {"xterm alt", "\x1b[1;3C", {0, 157}},
    {"xterm alt", "\x1b[1;3H", {0, 151}}, {"xterm alt", "\x1b[1;3F", {0, 159}},
    {"xterm alt", "\x1b[5;3~", {0, 153}}, {"xterm alt", "\x1b[6;3~", {0, 161}},
    {"xterm alt", "\x1b[2;3~", {0, 162}}, {"xterm alt", "\x1b[3;3~", {0, 163}},
    {"xterm alt", "\x1b[1;3Q", {0, 105}}, {"xterm alt", "\x1b[19;3~", {0, 111}},
    {"xterm alt", "\x1b[23;3~", {0, 139}}, {"xterm alt", "\x1b[24;3~", {0, 140}},
    // Shift: the cursor keys give their plain codes, the function keys their own.
    {"xterm shift", "\x1b[1;2A", {0, 72}}, {"xterm shift", "\x1b[6;2~", {0, 81}},
    {"xterm shift", "\x1b[1;2P", {0, 84}}, {"xterm shift", "\x1b[15;2~", {0, 88}},
    {"xterm shift", "\x1b[21;2~", {0, 93}}, {"xterm shift", "\x1b[23;2~", {0, 135}},
    {"xterm shift", "\x1b[24;2~", {0, 136}},
    // Several modifiers: Alt before Ctrl before Shift; Meta counts as Alt.
    {"xterm ctrl-alt", "\x1b[1;7A", {0, 152}}, {"xterm ctrl-shift", "\x1b[1;6A", {0, 141}},
    {"xterm meta", "\x1b[1;9A", {0, 152}},
    // Old xterm and SS3 forms with a modifier.
    {"old xterm", "\x1bO5P", {0, 94}}, {"old xterm", "\x1bO2Q", {0, 85}}, {"SS3", "\x1bO5A", {0, 141}},
    // rxvt's own modified forms.
    {"rxvt shift", "\x1b[a", {0, 72}},  {"rxvt shift", "\x1b[b", {0, 80}},
    {"rxvt shift", "\x1b[c", {0, 77}},  {"rxvt shift", "\x1b[d", {0, 75}},
    {"rxvt ctrl", "\x1bOa", {0, 141}},  {"rxvt ctrl", "\x1bOb", {0, 145}},
    {"rxvt ctrl", "\x1bOc", {0, 116}},  {"rxvt ctrl", "\x1bOd", {0, 115}},
    {"rxvt ctrl", "\x1b[5^", {0, 132}}, {"rxvt ctrl", "\x1b[6^", {0, 118}},
    {"rxvt ctrl", "\x1b[7^", {0, 119}}, {"rxvt ctrl", "\x1b[8^", {0, 117}},
    {"rxvt ctrl", "\x1b[11^", {0, 94}}, {"rxvt ctrl", "\x1b[24^", {0, 138}},
    {"rxvt shift", "\x1b[5$", {0, 73}}, {"rxvt shift", "\x1b[7$", {0, 71}},
    {"rxvt shift", "\x1b[23$", {0, 135}}, {"rxvt shift", "\x1b[25~", {0, 86}},
    {"rxvt shift", "\x1b[34~", {0, 93}}, {"rxvt ctrl-shift", "\x1b[5@", {0, 132}},
    // Alt + a sequence, as rxvt and xterm with metaSendsEscape send it.
    {"ESC prefix", "\x1b\x1b[A", {0, 152}}, {"ESC prefix", "\x1b\x1bOA", {0, 152}},
    {"ESC prefix", "\x1b\x1b[5~", {0, 153}}, {"ESC prefix", "\x1b\x1b[11~", {0, 104}},
    {"ESC prefix", "\x1b\x1b[5^", {0, 153}},
    // Shift-Tab.
    {"xterm", "\x1b[Z", {0, 15}},
    // Alt with a letter, a digit, "-" or "=".
    {"alt", "\x1bm", {0, 50}}, {"alt", "\x1bM", {0, 50}}, {"alt", "\x1bq", {0, 16}},
    {"alt", "\x1bp", {0, 25}}, {"alt", "\x1b" "a", {0, 30}}, {"alt", "\x1bl", {0, 38}},
    {"alt", "\x1bz", {0, 44}}, {"alt", "\x1bO", {0, 24}}, {"alt", "\x1b" "1", {0, 120}},
    {"alt", "\x1b" "9", {0, 128}}, {"alt", "\x1b" "0", {0, 129}}, {"alt", "\x1b-", {0, 130}},
    {"alt", "\x1b=", {0, 131}},
    // Alt with anything else delivers nothing, and takes nothing after it.
    {"alt", "\x1b]x", {'x'}}, {"alt", "\x1b.x", {'x'}}, {"alt", "\x1b\rx", {'x'}},
    {"alt", "\x1b\xc3\xa9x", {'x'}}, {"alt", "\x1b[", {}},
    // Esc alone, twice, and before a key.
    {"esc", "\x1b", {27}}, {"esc", "\x1b\x1b", {27, 27}}, {"esc", "\x1b\x1bx", {27, 0, 45}},
    // Enter, Backspace, Tab and the Ctrl letters.
    {"enter", "\r", {13}}, {"enter", "\n", {13}}, {"enter", "\r\n", {13}},
    {"enter", std::string("\r\0", 2), {13}}, {"enter", "\r\r", {13, 13}}, {"enter", "\n\r", {13, 13}},
    {"enter", "\r\n\r\n", {13, 13}},
    {"control", "\x7f", {8}}, {"control", "\x08", {8}}, {"control", "\t", {9}},
    {"control", "\x01", {1}}, {"control", "\x03", {3}}, {"control", "\x1a", {26}},
    {"control", "\x1c", {28}}, {"control", std::string(1, '\0'), {0, 3}},
    // Letters give their codes; the keys follow each other.
    {"letters", "Yy Nn", {89, 121, 32, 78, 110}},
    {"in a row", "\x1b[A\x1b[B", {0, 72, 0, 80}}, {"in a row", "\x1b[Ax", {0, 72, 'x'}},
    {"in a row", "a\x1bOPb", {'a', 0, 59, 'b'}},
    // UTF-8: one key with its code page 437 code, or nothing.
    {"utf-8", "\xc3\xa9", {130}}, {"utf-8", "\xc3\xbc", {129}}, {"utf-8", "\xe2\x94\x80", {196}},
    {"utf-8", "\xe2\x96\x88", {219}}, {"utf-8", "\xc2\xb7", {250}}, {"utf-8", "\xce\xb1", {224}},
    {"utf-8", "\xc2\xa0", {255}}, {"utf-8", "a\xc3\xa9" "b", {'a', 130, 'b'}},
    {"utf-8 none", "\xe2\x82\xac", {}}, {"utf-8 none", "\xf0\x9f\x98\x80", {}},
    {"utf-8 control glyph", "\xe2\x86\x90", {}}, {"utf-8 broken", "\xff" "a", {'a'}},
    {"utf-8 broken", "\xc3" "A", {'A'}}, {"utf-8 overlong", "\xc0\xaf", {}},
    {"utf-8 cut off", "\xe2\x94", {}},
    // Alt-M with Alt as the eighth bit: "m" + 128, as the character U+00ED
    // "í" and as the byte alone; the other letters' high forms stay
    // characters.
    {"eighth bit", "\xc3\xad", {0, 50}}, {"eighth bit", "\xed", {0, 50}},
    {"eighth bit", "\xed" "x", {0, 50, 'x'}}, {"eighth bit", "a\xc3\xad\xc3\xad" "b", {'a', 0, 50, 0, 50, 'b'}},
    {"eighth bit", "\xc3\xac", {141}}, {"eighth bit", "\xc3\xa1", {160}},
    {"eighth bit", "\xed\x9f\xbf", {}},
    // Keypad in application mode.
    {"keypad", "\x1bOM", {13}}, {"keypad", "\x1bOp", {'0'}}, {"keypad", "\x1bOk", {'+'}},
    // Unknown sequences, mouse and focus reports: taken whole, nothing delivered.
    {"focus", "\x1b[Ix", {'x'}}, {"focus", "\x1b[Ox", {'x'}},
    {"sgr mouse", "\x1b[<0;10;5Mx", {'x'}}, {"x10 mouse", "\x1b[M !!x", {'x'}},
    {"paste", "\x1b[200~", {}}, {"unknown", "\x1b[99~x", {'x'}}, {"unknown", "\x1b[Ex", {'x'}},
    {"unknown", "\x1b[?1;2cx", {'x'}}, {"unknown", "\x1b[2;3;4Ax", {'x'}},
    {"unknown", "\x1b[1;99Ax", {'x'}}, {"unknown", "\x1bOzx", {'x'}}, {"unknown", "\x1b[5 qx", {'x'}},
    {"unknown", "\x1b[?1;2$yx", {'x'}}, {"unknown", "\x1b[[Zx", {'x'}},
    // A sequence broken off by a control byte: the byte is a key of its own.
    {"broken", "\x1b[1;\x03", {3}}, {"broken", "\x1b[\x1b[B", {0, 80}},
};
// clang-format on

TEST(KeyDecode, EveryFamilysKeysGiveThePcCodes) {
  for (const auto& c : keycases) {
    SCOPED_TRACE(std::string(c.family) + ": " + shown(c.bytes));
    EXPECT_EQ(codesof(c.bytes), c.codes);
  }
}

TEST(KeyDecode, ACompleteSequenceNeedsNoTimeoutAndEveryPrefixWaitsOrDecides) {
  for (const auto& c : keycases) {
    SCOPED_TRACE(std::string(c.family) + ": " + shown(c.bytes));
    std::string_view all = c.bytes;
    for (size_t len = 1; len <= all.size(); ++len) {
      std::string_view front = all.substr(0, len);
      keyscan waiting = decodekey(front, false, true);
      keyscan decided = decodekey(front, true, true);
      EXPECT_LE(waiting.used, len);
      // Once the timeout has passed, nothing is left waiting.
      EXPECT_GT(decided.used, 0u) << "prefix of " << len;
      EXPECT_LE(decided.used, len);
    }
  }
  // Keys that are whole sequences are taken at once, without waiting for
  // the timeout: exactly their bytes.
  for (std::string seq : {"\x1b[A", "\x1bOB", "\x1b[1;5A", "\x1b[5~", "\x1b[[A", "\x1bm", "\x1b" "1", "\x1b[M !!",
                          "\x1b\x1b[A", "\xc3\xa9", "\x1b[<0;1;1M", "\x1b[5$"}) {
    SCOPED_TRACE(shown(seq));
    EXPECT_EQ(decodekey(seq, false, true).used, seq.size());
  }
}

TEST(KeyDecode, TheStartOfASequenceWaitsUntilTheTimeout) {
  for (std::string front : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1bO5", "\x1b\x1b", "\x1b\x1b[",
                            "\x1b[[", "\x1b[M", "\x1b[M !", "\xc3", "\xe2\x96", "\x1b\xc3", "\x1b[<0;1"}) {
    SCOPED_TRACE(shown(front));
    EXPECT_EQ(decodekey(front, false, true).used, 0u);
  }
}

TEST(KeyDecode, WithoutUtf8EveryHighByteIsAKeyOfItsOwn) {
  EXPECT_EQ(codesof("\xe9", false), (std::vector<int>{233}));
  EXPECT_EQ(codesof("\xc3\xa9", false), (std::vector<int>{195, 169}));
  EXPECT_EQ(codesof("\xff", false), (std::vector<int>{255}));
  // Except Alt-M sent as the eighth bit, "m" + 128.
  EXPECT_EQ(codesof("\xed", false), (std::vector<int>{0, 50}));
  EXPECT_EQ(codesof("x\xed\xec", false), (std::vector<int>{'x', 0, 50, 236}));
  EXPECT_EQ(codesof("\xc3\xad", false), (std::vector<int>{195, 173}));
  // A high byte after Esc is Alt with a character that has no PC code.
  EXPECT_EQ(codesof("\x1b\xe9x", false), (std::vector<int>{'x'}));
}

}  // namespace
