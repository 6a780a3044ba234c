// Taking the terminal and giving it back: the checks before anything is
// changed, raw mode, the locale and size, and the stop and the return of
// a suspend.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/outbox.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

int ttyin = 0;
int ttyout = 1;
bool breakexits = true;

bool utf8glyphs = false;
bool realblanks = false;
int termcols = 0;
int termrows = 0;
bool started = false;
bool behind = false;

static bool localeknown = false;
static termios savedmodes;  // the modes found at the start, given back at the end
static termios rawmodes;

void checklocale(bool again) {
  if (localeknown && !again) return;
  utf8glyphs = utf8locale();
  localeknown = true;
}

void readsize() {
  winsize ws{};
  if (ioctl(ttyout, TIOCGWINSZ, &ws) == 0) {
    termcols = ws.ws_col;
    termrows = ws.ws_row;
  } else {
    termcols = 0;
    termrows = 0;
  }
}

void applyraw() {
  if (started) tcsetattr(ttyin, TCSANOW, &rawmodes);
}

bool terminaltoosmall() {
  return termcols > 0 && termrows > 0 && (termcols < screencols || termrows < screenrows - 1);
}

bool infront() {
  pid_t front = tcgetpgrp(ttyin);
  return front <= 0 || front == getpgrp();
}

bool takeback() {
  if (!infront()) {
    behind = true;
    return false;
  }
  behind = false;
  applyraw();
  repaintwanted = true;
  return true;
}

void catchup() {
  if (behind && !takeback()) return;
  sendscreen();
}

// Keys still unread when the program ends (pressed during the exit banner,
// say) are dropped rather than handed to the shell as stray input.
void restoremodes() {
  if (started) tcsetattr(ttyin, TCSAFLUSH, &savedmodes);
}

// The name of a descriptor in the refusal messages.
static std::string fdname(int fd) {
  if (fd == 0) return "standard input";
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

[[noreturn]] static void refuse(const std::string& line) {
  errline("plintago: " + line);
  std::exit(1);
}

// Refuses, before anything is changed, a terminal the screens cannot be
// drawn on: no terminal, too small or of unknown size, or TERM=dumb.
static void checkterminal() {
  if (!isatty(ttyin)) refuse("needs a terminal to read keys from, but " + fdname(ttyin) + " is not a terminal");
  if (!isatty(ttyout)) refuse("needs a terminal to draw on, but " + fdname(ttyout) + " is not a terminal");
  readsize();
  // On 80 x 24, the size most terminal windows open at, row 25 (the hint
  // line) is kept in the record but not shown.
  if (termcols == 0 || termrows == 0)
    refuse("needs a terminal of at least 80 x 24, this one does not tell its size (stty cols 80 rows 25 sets it)");
  if (termcols < screencols || termrows < screenrows - 1)
    refuse("needs a terminal of at least 80 x 24 (80 x 25 shows the whole screen), this one is " +
           std::to_string(termcols) + " x " + std::to_string(termrows));
  // A terminal that says it cannot place the cursor would show the screens
  // as a stream of escape sequences.
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0)
    refuse("needs a terminal that can place the cursor, but TERM is dumb");
}

// The raw modes, made from the modes found.
static void makeraw() {
  rawmodes = savedmodes;
  // No break, parity marks, stripping, CR/NL translation or XON/XOFF:
  // every byte the terminal sends arrives as it is (Enter as CR, Ctrl-S
  // and Ctrl-Q as keys).
  rawmodes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // No output processing: the layer writes CR LF itself and counts
  // every cell.
  rawmodes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No echo, no line editing, and no signals from Ctrl-C, Ctrl-\ and
  // Ctrl-Z: they arrive as the bytes 3, 28 and 26.
  rawmodes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  rawmodes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  rawmodes.c_cflag |= CS8;
  rawmodes.c_cc[VMIN] = 1;
  rawmodes.c_cc[VTIME] = 0;
}

void startconsole() {
  if (started) return;
  checkterminal();
  if (tcgetattr(ttyin, &savedmodes) != 0) {
    int err = errno;
    runerror(err, "cannot read the terminal's modes");
  }
  makeraw();
  // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
  if (tcsetattr(ttyin, TCSANOW, &rawmodes) != 0) {
    int err = errno;
    runerror(err, "cannot set the terminal's modes");
  }
  started = true;
  openoutput();

  checklocale(true);
  const char* term = std::getenv("TERM");
  realblanks = term && std::strncmp(term, "screen", 6) == 0;
  behind = false;
  resetscreen();
  resetkeys();
  breakexits = true;
  catchsignals();
  static bool registered = false;
  if (!registered) std::atexit(endconsole);
  registered = true;
}

void endconsole() {
  // The terminal's own colours for whatever the shell prints next, a
  // visible cursor and the whole terminal as scroll region; nothing is
  // cleared; the cursor where the screen has it. No allocation: this also
  // runs when memory has run out. Behind another job the terminal is the
  // shell's, modes and all: it is left alone.
  if (!behind) resetterminal();
  termplain = true;
  if (!started) return;
  awaitanswer(false);
  if (!behind) restoremodes();
  started = false;
  closeoutput();
  releasecatch();
}

// Job control is there when the stop of the program's process group
// would not be discarded: the group is not orphaned, so a shell that can
// continue it waits on it. The rule: following the parents from this
// process for as long as they are in its process group, one of them has
// its parent in the same session but in another process group (the
// shell). A parent outside the session (the program is the session
// leader, as under a terminal window or ssh without a shell between, or
// the group's chain ends at init) means no job control. Other members of
// the group, not in the chain, are not looked at.
static pid_t parentof(pid_t pid) {
  if (pid == getpid()) return getppid();
  char path[32] = "/proc/";
  size_t len = putdigits(path, 6, pid);
  const char tail[] = "/stat";
  for (char c : tail) path[len++] = c;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and brackets.
  char* end = std::strrchr(buf, ')');
  if (!end || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') return 0;
  return static_cast<pid_t>(std::strtol(end + 4, nullptr, 10));
}

static bool jobcontrol() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t pid = getpid();
  for (int depth = 0; depth < 64; ++depth) {
    pid_t parent = parentof(pid);
    if (parent <= 1 || getsid(parent) != session) return false;
    if (getpgid(parent) != group) return true;
    pid = parent;
  }
  return false;
}

void suspend() {
  suspendwanted = false;
  if (!started) return;
  if (!jobcontrol()) {
    // The stop would be discarded: the screen is drawn again instead, as
    // for Ctrl-L, and the program goes on.
    if (!behind) repaintwanted = true;
    return;
  }
  // As at the end of the program, except that keys typed after Ctrl-Z
  // stay for the shell. Behind another job (a SIGTSTP from outside) the
  // terminal is the shell's already. What was drawn goes out first, the
  // program waiting for the terminal to take it.
  if (!behind) flushoutput();
  if (!behind) {
    awaitanswer(true);
    resetterminal();
    leavebelow();
    tcsetattr(ttyin, TCSANOW, &savedmodes);
  }
  stopgroup();
  // Continued (fg or bg), or not stopped after all: the terminal is taken
  // back once the program is in front, as after any stop.
  checksignals();
  takeback();
}

}  // namespace plintago
