// The outbox: what the operations drew, held until the program waits,
// composed as one difference (console/sending.cpp) and written to the
// terminal at the pace it takes it. See console/outbox.h for when the
// output goes out.
//
// The terminal's file description is shared with the shell and stays
// blocking; the output goes through a second description of the same
// terminal, opened without blocking, so that a write the terminal has no
// room for returns at once instead of holding the program. Where that
// description cannot be had, the output goes to ttyout and a write waits
// for room, as a plain write does.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "console/console.h"
#include "console/consoleprobe.h"
#include "console/fatal.h"
#include "console/pacing.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

uint64_t termwrites = 0;

using clocktype = std::chrono::steady_clock;

// The bytes composed for the terminal; those before heldfront are written.
static std::string held;
static size_t heldfront = 0;
// The program is acting on a key: changes are held until it waits, pauses
// or ends its turn.
static bool holding = false;
// The record holds changes not yet composed, the oldest made at
// changedat; drawncount counts the operations between two looks at the
// clock.
static bool changed = false;
static clocktype::time_point changedat;
static unsigned drawncount = 0;
// The terminal's own descriptor for the output, without blocking, opened
// from ttyout when it was outfrom; -1 while there is none. A test that
// points ttyout elsewhere afterwards gets the output there.
static int outfd = -1;
static int outfrom = -1;
// Room for one row's changes on a way out, which must not allocate.
static std::string wayout;
// The program is inside the outbox's own work: a signal handler's way out
// then leaves held alone.
static volatile bool inoutbox = false;
// A way out found the terminal taking nothing: the rest is not waited for.
static bool gaveup = false;

// Beyond this many bytes held the program waits for the terminal: only a
// terminal that takes nothing while the program scrolls without end gets
// there.
constexpr size_t heldlimit = 1 << 16;

static bool ownfd() { return outfd >= 0 && ttyout == outfrom; }
static int outputto() { return ownfd() ? outfd : ttyout; }

// ---- The descriptor ----

void openoutput() {
  closeoutput();
  char path[40] = "/proc/self/fd/";
  size_t len = putdigits(path, 14, ttyout);
  path[len] = '\0';
  int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The same terminal, or none at all.
  struct stat mine {}, theirs {};
  if (fd >= 0 && (fstat(fd, &mine) != 0 || fstat(ttyout, &theirs) != 0 || !isatty(fd) ||
                  mine.st_rdev != theirs.st_rdev)) {
    close(fd);
    fd = -1;
  }
  outfd = fd;
  outfrom = ttyout;
  held.reserve(heldlimit);
  wayout.reserve(4096);
}

void closeoutput() {
  if (outfd >= 0) close(outfd);
  outfd = -1;
  holding = false;
}

void resetoutput() {
  resetpacing();
  held.clear();
  heldfront = 0;
  holding = false;
  changed = false;
  gaveup = false;
}

// ---- Writing ----

static void dropheld() {
  held.clear();
  heldfront = 0;
}

// Writes what the terminal takes now; true when nothing is left. Behind
// another job nothing is written: the picture is drawn again once the
// program is in front.
static bool push() {
  if (behind) {
    dropheld();
    repaintwanted = true;
    return true;
  }
  while (heldfront < held.size()) {
    inoutbox = true;
    ssize_t n = write(outputto(), held.data() + heldfront, held.size() - heldfront);
    inoutbox = false;
    ++termwrites;
    if (n > 0) {
      heldfront += static_cast<size_t>(n);
      if (heldfront == held.size() || ownfd()) continue;
      // A short blocking write was cut by a signal: a stuck terminal must
      // not keep SIGTERM from acting, and a stop that found the program
      // behind another job ends the write.
      checksignals();
      if (behind) return push();
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EAGAIN) return false;
    if (err == EINTR) {
      checksignals();
      if (behind) return push();
      continue;
    }
    runerror(err, "cannot write to the terminal");
  }
  dropheld();
  notedelivered();
  return true;
}

// Waits until the terminal has room for more, or a signal came (and acts
// on it).
static void waitforroom() {
  pollfd p[2] = {{outputto(), POLLOUT, 0}, {sigpipein, POLLIN, 0}};
  poll(p, sigpipein >= 0 ? 2 : 1, sigpipein >= 0 ? -1 : 100);
  checksignals();
}

// Writes everything held, waiting for the terminal as long as it takes.
static void pushall() {
  while (!push()) waitforroom();
}

// ---- Composing ----

// The changes drawn so far, into held: a repaint when one is wanted (at a
// wait), and the terminal's cursor to the screen's when the program waits.
static void compose(bool waiting) {
  inoutbox = true;
  // While the terminal is too small the notice stands in the screen's
  // place, drawn again for a new size or Ctrl-L; what is drawn meanwhile
  // waits in the record, which a repaint shows once the terminal is large
  // enough again.
  static bool noticeshown = false;
  static int noticecols = 0, noticerows = 0;
  if (started && terminaltoosmall()) {
    if (!noticeshown || repaintwanted || noticecols != termcols || noticerows != termrows) {
      sendtoosmall(held);
      noticeshown = true;
      noticecols = termcols;
      noticerows = termrows;
      repaintwanted = false;
    }
    changed = false;
    inoutbox = false;
    return;
  }
  if (noticeshown) {
    noticeshown = false;
    repaintwanted = true;
  }
  if (waiting && repaintwanted && started) {
    sendrepaint(held);
  } else {
    if (changed) sendchanges(held);
    if (waiting) sendcursor(held);
  }
  changed = false;
  inoutbox = false;
}

std::string& heldbytes() {
  changed = true;  // whatever the record holds that the terminal was not sent
  compose(false);
  return held;
}

void drawn() {
  if (!changed) {
    changed = true;
    changedat = clocktype::now();
  }
  if (!holding) {
    // No key is being acted on: the change goes out now.
    compose(false);
    pushall();
    return;
  }
  if (held.size() - heldfront > heldlimit) pushall();
  // A long drawing without a wait still shows: a change held for holdms
  // goes out, if the terminal has taken what it was sent before.
  if (++drawncount < 64) return;
  drawncount = 0;
  if (clocktype::now() - changedat < std::chrono::milliseconds(holdms)) return;
  if (!push()) return;
  compose(false);
  push();
}

void startholding() { holding = true; }
void stopholding() { holding = false; }

void sendscreen() {
  // The look at the keyboard for every typed-ahead key comes here.
  if (heldfront == held.size() && !changed && !repaintwanted && cursorplaced()) return;
  // Until the terminal has taken what it was sent (the question behind
  // the last frame among it), and while it has not answered that
  // question, the record gathers what is drawn meanwhile; the newest
  // difference follows.
  const size_t waiting = held.size() - heldfront;
  if (!push()) return;
  if (pacingholds()) return;
  compose(true);
  // The frame: what was waiting (a scroll composed on the way) and the
  // changes; the question, when one goes, stands behind it all.
  if (waiting + held.size() > 0) {
    int col, row;
    terminalcursor(col, row);
    askbehindframe(held, waiting + held.size(), col, row);
  }
  push();
}

int outputpacedms() {
  const bool waiting = changed || repaintwanted || !cursorplaced();
  return waiting && pacingholds() ? pacingleft() : -1;
}

void flushoutput() {
  compose(true);
  pushall();
}

bool outputwaiting() { return heldfront < held.size(); }
int outputfd() { return outputto(); }

// ---- The ways out ----

void deliverheld() {
  if (inoutbox) return;
  if (heldfront < held.size()) {
    size_t n = putquiet(outputto(), std::string_view(held).substr(heldfront), gaveup ? 0 : 5);
    heldfront += n;
    if (heldfront < held.size()) {
      gaveup = true;
      return;  // the terminal took nothing more: what was drawn since stays
    }
    dropheld();
    notedelivered();
  }
  if (!changed || gaveup) return;
  // Row by row into the room kept for it, which allocates nothing.
  for (int row = 1; row <= screenrows && !gaveup; ++row) {
    wayout.clear();
    sendrowchanges(wayout, row);
    if (putquiet(outputto(), wayout, 5) < wayout.size()) gaveup = true;
  }
  changed = false;
}

void sendquiet(std::string_view bytes) {
  if (ownfd()) {
    if (putquiet(outfd, bytes, gaveup ? 0 : 5) < bytes.size()) gaveup = true;
    return;
  }
  // A terminal that has stopped reading (a frozen connection) must not
  // hold the program on its way out: the bytes go out without blocking,
  // and what finds no room within a short while is given up. Only
  // async-signal-safe calls, and the file description's flags are put
  // back as they were, since the shell shares it.
  int flags = fcntl(ttyout, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(ttyout, F_SETFL, flags | O_NONBLOCK);
  if (putquiet(ttyout, bytes, gaveup ? 0 : 5) < bytes.size()) gaveup = true;
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(ttyout, F_SETFL, flags);
}

std::size_t putquiet(int fd, std::string_view bytes, int waits) {
  size_t done = 0;
  int left = waits;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      left = waits;  // a terminal that takes something is still reading
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && left > 0) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      --left;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace plintago
