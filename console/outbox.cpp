// The outbox: what the operations drew, held until the program waits,
// composed as one difference (console/picture.cpp) and written to the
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

#include "console/consoleprobe.h"
#include "console/outbox.h"
#include "console/picture.h"
#include "console/screen.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace plintago {

// The one outbox of the process; the functions below alone write it.
outbox theoutbox;
uint64_t& termwrites = theoutbox.writes;

// Beyond this many bytes held the program waits for the terminal: only a
// terminal that takes nothing while the program scrolls without end gets
// there.
constexpr size_t heldlimit = 1 << 16;

static bool ownfd(const outbox& o) { return o.fd >= 0 && thetty.out == o.from; }
static int outputto(const outbox& o) { return ownfd(o) ? o.fd : thetty.out; }

// ---- The descriptor ----

void openoutput(outbox& o) {
  closeoutput(o);
  char path[40] = "/proc/self/fd/";
  size_t len = putdigits(path, 14, thetty.out);
  path[len] = '\0';
  int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The same terminal, or none at all.
  struct stat mine {}, theirs {};
  if (fd >= 0 && (fstat(fd, &mine) != 0 || fstat(thetty.out, &theirs) != 0 || !isatty(fd) ||
                  mine.st_rdev != theirs.st_rdev)) {
    close(fd);
    fd = -1;
  }
  o.fd = fd;
  o.from = thetty.out;
  o.held.reserve(heldlimit);
  o.wayout.reserve(4096);
}

void closeoutput(outbox& o) {
  if (o.fd >= 0) close(o.fd);
  o.fd = -1;
  o.holding = false;
}

void resetoutput(outbox& o) {
  resetpacing(o.pacing);
  o.held.clear();
  o.front = 0;
  o.holding = false;
  o.changed = false;
  o.gaveup = false;
  o.failed = 0;
}

// ---- Writing ----

static void dropheld(outbox& o) {
  o.held.clear();
  o.front = 0;
}

// Writes what the terminal takes now; true when nothing is left (or a
// write failed: nothing more is written). False also once a signal that
// ends the program came, which the wait for room then applies. Behind
// another job nothing is written: the picture is drawn again once the
// program is in front.
static bool push(outbox& o) {
  if (thetty.behind) {
    dropheld(o);
    wantrepaint(thepicture);
    return true;
  }
  while (o.front < o.held.size()) {
    o.busy = true;
    ssize_t n = write(outputto(o), o.held.data() + o.front, o.held.size() - o.front);
    o.busy = false;
    ++o.writes;
    if (n > 0) {
      o.front += static_cast<size_t>(n);
      if (o.front == o.held.size() || ownfd(o)) continue;
      // A short blocking write was cut by a signal: a stuck terminal must
      // not keep SIGTERM from acting, and a stop that found the program
      // behind another job ends the write.
      applysignals(false);
      if (thetty.behind) return push(o);
      if (endingdue(thesignals)) return false;
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EAGAIN) return false;
    if (err == EINTR) {
      applysignals(false);
      if (thetty.behind) return push(o);
      if (endingdue(thesignals)) return false;
      continue;
    }
    // The next wait reports it; nothing more goes to this terminal.
    o.failed = err;
    dropheld(o);
    return true;
  }
  dropheld(o);
  notedelivered(thepicture, thetty);
  return true;
}

// Waits until the terminal has room for more, or a signal came. This is a
// wait of the program like the waits for a key: it applies the signals'
// events, and one that ends the program ends it here, so that a terminal
// that takes nothing cannot keep SIGTERM from acting.
static void waitforroom(const outbox& o) {
  const int sigfd = signalfd(thesignals);
  pollfd p[2] = {{outputto(o), POLLOUT, 0}, {sigfd, POLLIN, 0}};
  if (!endingdue(thesignals)) poll(p, sigfd >= 0 ? 2 : 1, sigfd >= 0 ? -1 : 100);
  applysignals(true);
}

// Writes everything held, waiting for the terminal as long as it takes.
static void pushall(outbox& o) {
  while (!push(o)) waitforroom(o);
}

// ---- Composing ----

// The changes drawn so far, into held: a repaint when one is wanted (at a
// wait), and the terminal's cursor to the screen's when the program waits.
static void compose(outbox& o, bool waiting) {
  o.busy = true;
  checklocale(thetty, false);
  // While the terminal is too small the notice stands in the screen's
  // place, drawn again for a new size or Ctrl-L; what is drawn meanwhile
  // waits in the record, which a repaint shows once the terminal is large
  // enough again.
  if (thetty.started && terminaltoosmall(thetty)) {
    if (noticedue(thepicture, thetty)) sendtoosmall(thepicture, thescreen, thetty, o.held);
    o.changed = false;
    o.busy = false;
    return;
  }
  endnotice(thepicture);
  if (waiting && thepicture.repaintwanted && thetty.started) {
    sendrepaint(thepicture, thescreen, thetty, o.held);
  } else {
    if (o.changed) sendchanges(thepicture, thescreen, thetty, o.held);
    if (waiting) sendcursor(thepicture, thescreen, thetty, o.held);
  }
  o.changed = false;
  o.busy = false;
}

std::string& heldbytes(outbox& o) {
  o.changed = true;  // whatever the record holds that the terminal was not sent
  compose(o, false);
  return o.held;
}

void drawn(outbox& o) {
  if (!o.changed) {
    o.changed = true;
    o.changedat = clocktype::now();
  }
  if (!o.holding) {
    // No key is being acted on: the change goes out now.
    compose(o, false);
    pushall(o);
    return;
  }
  if (o.held.size() - o.front > heldlimit) pushall(o);
  // A long drawing without a wait still shows: a change held for holdms
  // goes out, if the terminal has taken what it was sent before.
  if (++o.drawncount < 64) return;
  o.drawncount = 0;
  if (clocktype::now() - o.changedat < std::chrono::milliseconds(holdms)) return;
  if (!push(o)) return;
  compose(o, false);
  push(o);
}

void startholding(outbox& o) { o.holding = true; }
void stopholding(outbox& o) { o.holding = false; }

void sendscreen(outbox& o) {
  // The look at the keyboard for every typed-ahead key comes here.
  if (o.front == o.held.size() && !o.changed && !thepicture.repaintwanted &&
      cursorplaced(thepicture, thescreen, thetty))
    return;
  // Until the terminal has taken what it was sent (the question behind
  // the last frame among it), and while it has not answered that
  // question, the record gathers what is drawn meanwhile; the newest
  // difference follows.
  const size_t waiting = o.held.size() - o.front;
  if (!push(o)) return;
  const moment now = clocktype::now();
  if (pacingholds(o.pacing, now)) return;
  compose(o, true);
  // The frame: what was waiting (a scroll composed on the way) and the
  // changes; the question, when one goes, stands behind it all.
  if (waiting + o.held.size() > 0) {
    int col, row;
    terminalcursor(thepicture, col, row);
    askbehindframe(o.pacing, now, o.held, waiting + o.held.size(), col, row);
  }
  push(o);
}

int outputpacedms(const outbox& o, moment now) {
  const bool waiting = o.changed || thepicture.repaintwanted || !cursorplaced(thepicture, thescreen, thetty);
  return waiting && pacingholds(o.pacing, now) ? pacingleft(o.pacing, now) : -1;
}

void sendall(outbox& o) {
  compose(o, true);
  pushall(o);
}

bool outputwaiting(const outbox& o) { return o.front < o.held.size(); }
int outputfd(const outbox& o) { return outputto(o); }

// ---- The ways out ----

void deliverheld(outbox& o) {
  if (o.busy) return;
  if (o.front < o.held.size()) {
    size_t n = putquiet(outputto(o), std::string_view(o.held).substr(o.front), o.gaveup ? 0 : 5);
    o.front += n;
    if (o.front < o.held.size()) {
      o.gaveup = true;
      return;  // the terminal took nothing more: what was drawn since stays
    }
    dropheld(o);
    notedelivered(thepicture, thetty);
  }
  if (!o.changed || o.gaveup) return;
  // Row by row into the room kept for it, which allocates nothing.
  for (int row = 1; row <= screenrows && !o.gaveup; ++row) {
    o.wayout.clear();
    sendrowchanges(thepicture, thescreen, thetty, o.wayout, row);
    if (putquiet(outputto(o), o.wayout, 5) < o.wayout.size()) o.gaveup = true;
  }
  o.changed = false;
}

void sendquiet(outbox& o, std::string_view bytes) {
  if (ownfd(o)) {
    if (putquiet(o.fd, bytes, o.gaveup ? 0 : 5) < bytes.size()) o.gaveup = true;
    return;
  }
  // A terminal that has stopped reading (a frozen connection) must not
  // hold the program on its way out: the bytes go out without blocking,
  // and what finds no room within a short while is given up. Only
  // async-signal-safe calls, and the file description's flags are put
  // back as they were, since the shell shares it.
  const int out = thetty.out;
  int flags = fcntl(out, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(out, F_SETFL, flags | O_NONBLOCK);
  if (putquiet(out, bytes, o.gaveup ? 0 : 5) < bytes.size()) o.gaveup = true;
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(out, F_SETFL, flags);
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
