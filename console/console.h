// The text console: one 80 x 25 colour screen at the top left of the
// terminal, one current attribute, one visible cursor, and a key reader
// that delivers every extended key as two codes (0, then its scan code).
//
// The operations change the layer's record of the screen. While the
// program acts on a key, what it draws goes to the terminal in one write
// when it ends its turn (senddrawn), looks at the keyboard again, pauses,
// or is about to do slow work (flushoutput); at other times each change
// goes out at once. What goes out is the difference between the picture
// the terminal was last sent and the record, so a screen drawn over many
// times in one turn costs only its last state; and a terminal that takes
// output slowly is sent the newest difference once it has taken the
// last, or once it has answered the question behind the last frame,
// while the program goes on reading keys and drawing. The terminal's
// cursor is put in place with it. When the terminal changes size, or
// Ctrl-L is pressed, the screen is drawn again from the record; while the
// terminal is smaller than 80 x 24, "The terminal is 70 x 20; plintago
// needs 80 x 24" stands in the screen's place instead, and no key but
// Ctrl-L and Ctrl-Z is taken (the others are dropped, unseen). Ctrl-Z (and
// SIGTSTP) suspends the program at a wait for a key; neither key reaches
// getkey. Every way out sends what was drawn before it gives the terminal
// back.
//
// The layer is a few parts, each one type in its own file whose functions
// take it first, and one object of it per process, as the terminal is:
// the record of the screen and the operations that change it (screen.h),
// the picture the terminal was last sent and what goes out to change it
// (picture.h), the terminal with its modes, size and descriptors
// (terminal.h), the key reader (keyreader.h, the decoding in keydecode.h),
// the outbox with its pace (outbox.h, pacing.h), and the signal state
// (signals.h). The waits (wait.cpp) are the one loop that applies the
// events of the signals and the keys: a resize, a continue, a suspend, an
// interrupt, an end. Taking the terminal and giving it back is
// session.cpp; the one way out, fatal.h (its lines on stderr,
// errline.cpp); the names it puts right, cleanup.h; the glyphs, cp437.h;
// the one UTF-8 check, utf8.h.
//
// The layer speaks a small VT100/ECMA-48 subset that xterm and its kin,
// rxvt, the Linux console, GNU screen and tmux all understand; the fewer
// sequences, the more terminals it works on.
//
// Sequences written (console/picture.cpp):
//   ESC [ r ; c H    cursor to row r, column c
//   ESC [ r H        cursor to column 1 of row r; ESC [ H for row 1
//   ESC [ n C, ESC [ n D   cursor n columns right or left on its row
//   CR               column 1 of the same row
//   CR LF            column 1 of the next row (behind column 80, newline)
//   LF               one row down (to scroll)
//   ESC [ 30..37 m / ESC [ 90..97 m   text colour, normal / bright
//   ESC [ 40..47 m   background colour
//   ESC [ 5 m / ESC [ 25 m   blink on / off
//   ESC [ 0 m        the terminal's own colours (at the end, and before a
//                    repaint)
//   ESC [ K          erase to the end of the row (terminal at most 80 wide)
//   ESC [ n X        erase n cells to column 80 (a wider terminal)
//   ESC [ J          erase to the end of the screen (terminal at most 80 x 25)
//   ESC [ 2 J        erase the whole terminal in its own colours (repaint)
//   ESC [ 1 ; 25 r, ESC [ r   scroll region rows 1..25 and back, so that
//                    the 80 x 25 screen scrolls on a taller terminal; ESC [ r
//                    also opens the reset of every way out, of a suspend and
//                    the repaint when the program ended or stopped inside
//                    that write
//   ESC [ ? 25 h     cursor visible (at the end, and on a suspend)
//   ESC [ 6 n        where the cursor stands, behind a frame that ends a
//                    quick run of frames (console/pacing.h); once the
//                    terminal has answered, the next frame waits for the
//                    answer
// With TERM=screen* blanks in colours are written as real blanks, because
// GNU screen erases in the default colours.
//
// Sequences accepted from the keyboard (console/keydecode.cpp, the timing
// in console/keyreader.cpp):
//   CSI A B C D H F, SS3 A B C D H F   arrows, Home, End (both cursor-key modes)
//   CSI 1 ; m A ..., SS3 m A           the same with xterm modifiers m
//   CSI n ~ (n = 1..8)    1/7 Home, 2 Insert, 3 Delete, 4/8 End, 5 PgUp, 6 PgDn
//   CSI n ~ (n = 11..24)  F1..F12; 25..34 Shift-F3..F10 (rxvt)
//   CSI n ; m ~           the same with xterm modifiers
//   CSI n ^, CSI n $, CSI n @   rxvt: Ctrl, Shift, Ctrl-Shift
//   CSI a..d, SS3 a..d    rxvt: Shift- and Ctrl-arrows
//   SS3 P Q R S, CSI P Q R S, CSI 1 ; m P, SS3 m P   F1..F4
//   CSI [ A..E            F1..F5 of the Linux console
//   CSI Z                 Shift-Tab
//   SS3 M, SS3 j..y, SS3 X   the keypad in application mode
//   ESC ESC sequence      the Alt variant of the sequence's key
//   ESC letter, ESC digit, ESC -, ESC =   Alt and that key
//   ESC alone (nothing more within 100 ms)   Esc
//   CR, LF, CR LF         Enter (also CR LF split over two reads); DEL and BS Backspace
//   Ctrl-L                no code: the screen is drawn again
//   Ctrl-Z                no code: the program suspends (where job control is)
//   UTF-8 characters      their code page 437 code
//   0xED, or U+00ED in UTF-8   Alt-M with Alt sent as the eighth bit
//   ESC [ r ; c R         the terminal's answer to ESC [ 6 n, where the
//                         cursor was left: no key, wherever it comes
// Other CSI and SS3 sequences, mouse and focus reports are taken whole
// and deliver nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plintago {

// The 16 colour numbers of the screens (PC order).
enum : uint8_t {
  black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, lightgrey = 7,
  darkgrey = 8, lightblue = 9, lightgreen = 10, lightcyan = 11, lightred = 12,
  lightmagenta = 13, yellow = 14, white = 15,
};

constexpr int screencols = 80;
constexpr int screenrows = 25;

// The settings below are fields of the layer's parts, one per process
// as the terminal is: the pen (of the screen record), the way Ctrl-C acts
// (of the signal state), and the terminal's descriptors.

// Attribute byte: bits 0-3 text colour, bits 4-6 background, bit 7 blink.
// Written only by setfore and setback (and startconsole).
extern uint8_t& curattr;
// The attribute the program found: it stands for the terminal's own
// default colours, so text written in it carries no colour sequence.
extern uint8_t& startattr;
// While true, Ctrl-C ends the program; start-up clears it at once.
extern bool& breakexits;

// The terminal's file descriptors: standard input and output unless a test
// points them at a pseudo-terminal before startconsole.
extern int& ttyin;
extern int& ttyout;

// Takes the terminal into raw mode and sets up the signals. Refuses (with
// one line on stderr and exit code 1) when ttyin or ttyout is not a
// terminal or the terminal is smaller than 80 x 24 (on 80 x 24 row 25 is
// kept but not shown).
void startconsole();
// Gives the terminal back as it was found: line mode, echo, visible
// cursor, default colours. Nothing on the screen is cleared. Safe to call
// more than once.
void endconsole();

void setfore(uint8_t colour);
void setback(uint8_t colour);
// Positions outside 1..80 x 1..25 are ignored.
void moveto(uint8_t col, uint8_t row);
void clearscreen();
// Blanks from the cursor to column 80 of its row; the cursor stays.
void cleareol();
// Writes right-aligned in width (a smaller width cuts nothing). Every byte
// is shown as its code page 437 glyph.
void writestr(std::string_view text, int width = 0);
void writeint(int32_t value, int width = 0);
void writechar(uint8_t code, int width = 0);
// Carriage return and line feed (the line feed scrolls on row 25).
void newline();

// n horizontal line glyphs (code 196, ─), the rules of the frames and boxes.
inline std::string rule(std::size_t n) { return std::string(n, '\xC4'); }
// n blanks, the insides and the shadows of the frames and boxes.
inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The waits below (keywaiting to waitkey, sleepms, flushoutput), and an
// operation above that has to wait for a terminal that takes no more
// output, apply what the signals and the interrupt keys ask for: any of
// them may end the program (Ctrl-C while breakexits is set, a signal that
// ends it, a terminal that hung up or cannot be written to), by the one
// way out (console/fatal.h). No read or write of the terminal itself ends
// it.

// True when getkey would not wait: a scan code is pending or a whole
// keystroke is in the input. Takes nothing away.
bool keywaiting();
// One 8-bit code; an extended key gives 0 and leaves its scan code pending.
uint8_t getkey();
// Pauses for ms milliseconds; what was drawn is on the terminal first.
void sleepms(unsigned ms);
// Returns once keywaiting is true. It waits without waking until a key,
// a signal or room for held output comes (or the Esc timeout of a
// sequence begun ends).
void waitkey();
// The end of a key's turn: what the turn drew goes to the terminal as far
// as it takes it now; the rest, with whatever is drawn meanwhile, once it
// has room.
void senddrawn();
// Sends everything drawn so far and waits until the terminal has taken
// it: before slow work, so that what the screen says meanwhile ("Please
// wait...") is there.
void flushoutput();

}  // namespace plintago
