// Pseudo-terminals for the tests.
//
// ptyprog runs the built program (or any command) on a pseudo-terminal of
// a given size and feeds everything it writes into a vtscreen. ptypair
// gives an in-process pair, for driving the console layer directly: point
// the console's ttyin/ttyout at the slave and read the master. A test that
// runs the program on a terminal works with files and processes too, so
// their helpers (support/files.h, support/processes.h) come with this one.
#pragma once

#include <sys/wait.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/vtscreen.h"

namespace testing_support {

// Key sequences as an xterm sends them (normal cursor-key mode).
namespace keys {
inline const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline const std::string home = "\x1b[H", end = "\x1b[F";
inline const std::string pgup = "\x1b[5~", pgdn = "\x1b[6~";
inline const std::string f1 = "\x1bOP", f6 = "\x1b[17~", f8 = "\x1b[19~", f9 = "\x1b[20~";
inline const std::string altm = "\x1bm", enter = "\r", esc = "\x1b", space = " ";
}  // namespace keys

class ptyprog {
 public:
  // env holds NAME=value entries; the child gets exactly these (plus
  // nothing else), so tests decide what CONCORD, TERM and LANG are.
  ptyprog(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          int cols = 80, int rows = 25);
  ~ptyprog();  // kills the child if it still runs
  ptyprog(const ptyprog&) = delete;
  ptyprog& operator=(const ptyprog&) = delete;

  // Writes bytes to the terminal as if typed. A lone Esc waits for the
  // program's answer to it, which comes once its Esc timeout has passed,
  // so that it is not taken as the start of a sequence.
  void send(std::string_view bytes);
  void sendesc();
  // Gives the terminal a new size: the screen first, then the
  // pseudo-terminal, whose change of size sends the program SIGWINCH.
  // Output still on its way is read first, into the old size.
  void resize(int cols, int rows);
  // The same without reading first: the output on its way lands in the
  // new size, as in a window dragged while a slow link still delivers.
  void resizenow(int cols, int rows);
  // Bytes that some other program wrote to the terminal, around this one.
  void scribble(std::string_view bytes);
  // Reads output for up to ms milliseconds, returning as soon as cond
  // holds for the screen. Returns whether it held.
  bool waitfor(const std::function<bool(const vtscreen&)>& cond, int ms = 5000);
  // Waits until the screen shows text anywhere.
  bool waitfortext(std::string_view text, int ms = 5000);
  // Reads output until none has come for quietms (or ms have passed).
  void settle(int quietms = 150, int ms = 5000);
  // Waits for the child to end (reading its output meanwhile); returns the
  // wait status, or -1 on timeout.
  int waitexit(int ms = 10000);
  bool running();

  const vtscreen& screen() const { return *scr; }
  // Every byte the program wrote so far.
  const std::string& output() const { return out; }
  void clearoutput() { out.clear(); }
  // From now on the terminal answers what asks for an answer (a report of
  // where its cursor stands), as a real one does; by default it does not.
  void answer(bool on = true) { answering = on; }
  // What the terminal answered to the output fed into its screen so far
  // goes back to the program, when it answers; otherwise it waits in the
  // screen until it does.
  void sendanswers();
  int masterfd() const { return master; }
  pid_t childpid() const { return pid; }

 private:
  bool pump(int ms);  // one read with timeout; false on EOF
  pid_t pid = -1;
  int master = -1;
  int status = -1;
  bool exited = false;
  std::string out;
  vtscreen* scr;
  bool answering = false;
};

// Starts argv with exactly env on a new pseudo-terminal of the given size;
// returns the child's pid and sets master.
pid_t spawnonpty(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols,
                 int rows, int& master);

// An environment for the program: CONCORD as given (omitted when null),
// TERM=xterm, LANG=C.UTF-8, PATH.
std::vector<std::string> progenv(const char* concord, const std::string& term = "xterm");

// A pseudo-terminal pair of the given size in this process.
struct ptypair {
  int master = -1;
  int slave = -1;
  explicit ptypair(int cols = 80, int rows = 25);
  ~ptypair();
  ptypair(const ptypair&) = delete;
  ptypair& operator=(const ptypair&) = delete;
  // Everything readable on the master now (waits up to ms for the first byte).
  std::string drain(int ms = 50);
};

}  // namespace testing_support
