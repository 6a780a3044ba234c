// The terminal: the checks before it is taken, raw mode and the modes
// found, the locale and the size, whether the program is in front, and
// whether a stop would be kept (job control).
#include "console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace plintago {

// The one terminal of the process; the functions below alone write it.
tty thetty;
int& ttyin = thetty.in;
int& ttyout = thetty.out;

void checklocale(tty& t, bool again) {
  if (t.localeknown && !again) return;
  t.utf8glyphs = utf8locale();
  t.localeknown = true;
}

void readsize(tty& t) {
  winsize ws{};
  if (ioctl(t.out, TIOCGWINSZ, &ws) == 0) {
    t.cols = ws.ws_col;
    t.rows = ws.ws_row;
  } else {
    t.cols = 0;
    t.rows = 0;
  }
}

void applyraw(const tty& t) {
  if (t.started) tcsetattr(t.in, TCSANOW, &t.raw);
}

bool terminaltoosmall(const tty& t) {
  return t.cols > 0 && t.rows > 0 && (t.cols < screencols || t.rows < screenrows - 1);
}

bool infront(const tty& t) {
  pid_t front = tcgetpgrp(t.in);
  return front <= 0 || front == getpgrp();
}

bool takeback(tty& t) {
  if (!infront(t)) {
    t.behind = true;
    return false;
  }
  t.behind = false;
  applyraw(t);
  return true;
}

// Keys still unread when the program ends (pressed during the exit banner,
// say) are dropped rather than handed to the shell as stray input.
void restoremodes(const tty& t) {
  if (t.started) tcsetattr(t.in, TCSAFLUSH, &t.found);
}

void lendmodes(const tty& t) { tcsetattr(t.in, TCSANOW, &t.found); }

void notereleased(tty& t) { t.started = false; }

bool firstatexit(tty& t) { return !std::exchange(t.givenbackatexit, true); }

// The name of a descriptor in the refusal messages.
static std::string fdname(int fd) {
  if (fd == 0) return "standard input";
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

std::string refusal(tty& t) {
  if (!isatty(t.in)) return "needs a terminal to read keys from, but " + fdname(t.in) + " is not a terminal";
  if (!isatty(t.out)) return "needs a terminal to draw on, but " + fdname(t.out) + " is not a terminal";
  readsize(t);
  // On 80 x 24, the size most terminal windows open at, row 25 (the hint
  // line) is kept in the record but not shown.
  if (t.cols == 0 || t.rows == 0)
    return "needs a terminal of at least 80 x 24, this one does not tell its size (stty cols 80 rows 25 sets it)";
  if (t.cols < screencols || t.rows < screenrows - 1)
    return "needs a terminal of at least 80 x 24 (80 x 25 shows the whole screen), this one is " +
           std::to_string(t.cols) + " x " + std::to_string(t.rows);
  // A terminal that says it cannot place the cursor would show the screens
  // as a stream of escape sequences.
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return "needs a terminal that can place the cursor, but TERM is dumb";
  return "";
}

// The raw modes, made from the modes found.
static void makeraw(tty& t) {
  t.raw = t.found;
  // No break, parity marks, stripping, CR/NL translation or XON/XOFF:
  // every byte the terminal sends arrives as it is (Enter as CR, Ctrl-S
  // and Ctrl-Q as keys).
  t.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // No output processing: the layer writes CR LF itself and counts
  // every cell.
  t.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No echo, no line editing, and no signals from Ctrl-C, Ctrl-\ and
  // Ctrl-Z: they arrive as the bytes 3, 28 and 26.
  t.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.raw.c_cflag |= CS8;
  t.raw.c_cc[VMIN] = 1;
  t.raw.c_cc[VTIME] = 0;
}

int takeraw(tty& t, const char*& what) {
  if (tcgetattr(t.in, &t.found) != 0) {
    what = "cannot read the terminal's modes";
    return errno;
  }
  makeraw(t);
  // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
  if (tcsetattr(t.in, TCSANOW, &t.raw) != 0) {
    what = "cannot set the terminal's modes";
    return errno;
  }
  t.started = true;
  t.behind = false;
  checklocale(t, true);
  const char* term = std::getenv("TERM");
  t.realblanks = term && std::strncmp(term, "screen", 6) == 0;
  return 0;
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

bool jobcontrol() {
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

}  // namespace plintago
