#include "support/ptyrun.h"

#include "console/keydecode.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace testing_support {

using clock_type = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end. Less than a whole
// millisecond left counts as 0, which the callers treat as time up.
static int msleft(clock_type::time_point until) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()).count();
  return d > 0 ? static_cast<int>(d) : 0;
}

pid_t spawnonpty(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols,
                 int rows, int& master) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Made before the fork: between fork and exec the child of a test with
  // threads may only make async-signal-safe calls, and allocating is none.
  std::vector<char*> av = cstrings(argv), ev = cstrings(env);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  return pid;
}

ptyprog::ptyprog(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int cols, int rows)
    : scr(new vtscreen(cols, rows)) {
  pid = spawnonpty(argv, env, cols, rows, master);
}

ptyprog::~ptyprog() {
  if (!exited && pid > 0) {
    // The wait after the kill collects the child, so that no zombie is left behind. A child
    // already collected is skipped, as its pid may belong to another process by now.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (master >= 0) close(master);
  delete scr;
}

void ptyprog::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to pty failed");
    }
    // A terminal may take only part of the bytes, so the loop goes on from where the last write
    // stopped.
    done += static_cast<size_t>(n);
  }
}

void ptyprog::resize(int cols, int rows) {
  settle(50, 2000);
  resizenow(cols, rows);
}

void ptyprog::resizenow(int cols, int rows) {
  scr->resize(cols, rows);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(master, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

void ptyprog::scribble(std::string_view bytes) { scr->feed(bytes); }

void ptyprog::sendesc() {
  send("\x1b");
  // The program takes the Esc alone once no byte has followed it for its
  // Esc timeout, and then answers on the screen: wait for that answer, the
  // first output that comes once the timeout (and a margin for the
  // program's own reading of the Esc) has passed, so that the next key is
  // not read as the rest of a sequence. An Esc that changes nothing ends
  // the wait after 250 ms.
  auto sent = clock_type::now();
  auto answer = sent + std::chrono::milliseconds(plintago::escdelayms + 20);
  auto until = sent + std::chrono::milliseconds(250);
  while (clock_type::now() < until) {
    size_t before = out.size();
    if (!pump(10)) break;
    if (out.size() != before && clock_type::now() >= answer) break;
  }
}

// PLINTAGO_TEST_READSIZE=N reads the program's output in pieces of 1 to N
// bytes, of a random size each, so that every wait also sees the screen
// between the writes of one step, and two programs in one test are seen at
// different points, as on a slow or busy machine. A test that then fails
// decides too early that a step is done.
static size_t readsize() {
  // Read from the environment once, at the first call. A value that is missing, not a number,
  // below 1 or above 65535 becomes 0, which means reads of full size.
  static const long most = [] {
    const char* v = std::getenv("PLINTAGO_TEST_READSIZE");
    long k = v ? std::strtol(v, nullptr, 10) : 0;
    return k > 0 && k < 65536 ? k : 0L;
  }();
  if (most == 0) return 65536;
  static std::minstd_rand pick(static_cast<unsigned>(getpid()));
  // The remainder runs from 0 to most - 1, so with most at 3 the sizes are 1, 2 and 3. A size of 0
  // must not occur: read would return 0 and pump would take that for the end of the output.
  return static_cast<size_t>(1 + static_cast<long>(pick() % static_cast<unsigned long>(most)));
}

bool ptyprog::pump(int ms) {
  struct pollfd p {master, POLLIN, 0};
  int r = poll(&p, 1, ms);
  // True means only that the end has not been seen, not that bytes came. Callers that need to know
  // compare the size of out before and after.
  if (r <= 0) return true;
  char buf[65536];
  ssize_t n = read(master, buf, readsize());
  if (n <= 0) return false;  // EIO once the child has closed the terminal
  out.append(buf, static_cast<size_t>(n));
  scr->feed(std::string_view(buf, static_cast<size_t>(n)));
  sendanswers();
  return true;
}

void ptyprog::sendanswers() {
  if (!answering) return;
  std::string said = scr->takeanswers();
  if (!said.empty()) send(said);
}

bool ptyprog::waitfor(const std::function<bool(const vtscreen&)>& cond, int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Looked at before the deadline, so that even a wait of 0 ms checks the screen once.
    if (cond(*scr)) return true;
    int left = msleft(until);
    if (left == 0) return false;
    if (!pump(left < 20 ? left : 20)) {
      if (cond(*scr)) return true;
      // The terminal can be closed a moment before the process has ended. Until it has, the loop
      // sleeps briefly, since pump now returns at once and would keep the processor busy.
      if (!running()) return cond(*scr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool ptyprog::waitfortext(std::string_view text, int ms) {
  std::string t(text);
  return waitfor([&](const vtscreen& s) { return s.dump().find(t) != std::string::npos; }, ms);
}

void ptyprog::settle(int quietms, int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  auto quiet = clock_type::now() + std::chrono::milliseconds(quietms);
  while (clock_type::now() < until && clock_type::now() < quiet) {
    size_t before = out.size();
    if (!pump(10)) break;
    // Each arrival moves the quiet deadline on, while until stays fixed, so a program that never
    // stops writing holds the wait for ms at most.
    if (out.size() != before) quiet = clock_type::now() + std::chrono::milliseconds(quietms);
  }
}

bool ptyprog::running() {
  if (exited) return false;
  pid_t r = waitpid(pid, &status, WNOHANG);
  // With WNOHANG the call gives 0 while the child runs and its pid once, when it has ended; status
  // is filled in at that moment and stays for waitexit.
  if (r == pid) exited = true;
  return !exited;
}

int ptyprog::waitexit(int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  while (running()) {
    if (msleft(until) == 0) return -1;
    // Reading while waiting is needed: a child blocked on a full terminal would never get as far
    // as its exit.
    if (!pump(20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the program wrote last is still in the pty.
  while (pump(20)) {
    // pump also returns true when nothing came, so this look without waiting is what ends the loop
    // if another process still holds the terminal open.
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  return status;
}

std::vector<std::string> progenv(const char* concord, const std::string& term) {
  std::vector<std::string> env = {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  if (concord) env.push_back(std::string("CONCORD=") + concord);
  return env;
}

ptypair::ptypair(int cols, int rows) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0) throw std::runtime_error("openpty failed");
}

ptypair::~ptypair() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

std::string ptypair::drain(int ms) {
  std::string s;
  char buf[65536];
  int wait = ms;
  for (;;) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    // Only the first byte gets the full wait; after it, a gap of 5 ms counts as the end.
    wait = 5;
  }
  return s;
}

}  // namespace testing_support
