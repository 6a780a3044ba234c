// Taking the terminal and giving it back: the start, the end, the reset
// of the ways out and the suspend. These tie the parts of the layer
// together (console/terminal.h, screen.h, picture.h, outbox.h,
// keyreader.h, signals.h), each taken whole by the functions of its own
// file.
#include "console/session.h"

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fatal.h"
#include "console/keyreader.h"
#include "console/outbox.h"
#include "console/picture.h"
#include "console/screen.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace plintago {

void startconsole() {
  if (thetty.started) return;
  // Refused before anything is changed.
  const std::string why = refusal(thetty);
  if (!why.empty()) {
    const std::vector<std::string> lines = {"plintago: " + why};
    leave({.code = 1, .lines = &lines});
  }
  const char* what = "";
  if (int err = takeraw(thetty, what)) leave({.code = err, .report = err, .what = what, .below = true});
  openoutput(theoutbox);
  resetrecord(thescreen);
  resetpicture(thepicture, thescreen.startattr);
  resetoutput(theoutbox);
  resetkeys(thekeys, keysnow(thekeys));
  breakexits = true;
  if (int err = catchsignals(thesignals))
    leave({.code = err, .report = err, .what = "cannot make the signal pipe", .below = true});
  if (firstatexit(thetty)) std::atexit(endconsole);
}

void resetterminal() {
  // First whatever the terminal has not been given yet, so that the reset
  // lands on the finished picture and not inside a sequence.
  deliverheld(theoutbox);
  char reset[48];
  const std::size_t len = composereset(thepicture, thescreen, thetty, reset);
  if (len > 0) sendquiet(theoutbox, std::string_view(reset, len));
}

void endconsole() {
  // The terminal's own colours for whatever the shell prints next, a
  // visible cursor and the whole terminal as scroll region; nothing is
  // cleared; the cursor where the screen has it. No allocation: this also
  // runs when memory has run out. Behind another job the terminal is the
  // shell's, modes and all: it is left alone.
  if (!thetty.behind) resetterminal();
  noteplain(thepicture);
  if (!thetty.started) return;
  awaitanswer(false);
  if (!thetty.behind) restoremodes(thetty);
  notereleased(thetty);
  closeoutput(theoutbox);
  releasecatch(thesignals);
}

// The line discipline may be back in line mode, so LF alone would do;
// CR LF is safe either way.
void leavebelow() {
  // Behind another job the terminal is the shell's: its cursor stays.
  if (thetty.behind) return;
  if (thescreen.cursorcol != 0)
    sendquiet(theoutbox, "\x1b[25H\r\n");
  else if (!thescreen.freshline)
    sendquiet(theoutbox, "\r\n");
}

void givebackinhandler() {
  // Behind another job the terminal is the shell's and stays as it is.
  if (thetty.behind) return;
  restoremodes(thetty);
  resetterminal();
}

void suspend() {
  if (!thetty.started) return;
  if (!jobcontrol()) {
    // The stop would be discarded: the screen is drawn again instead, as
    // for Ctrl-L, and the program goes on.
    if (!thetty.behind) wantrepaint(thepicture);
    return;
  }
  // As at the end of the program, except that keys typed after Ctrl-Z
  // stay for the shell. Behind another job (a SIGTSTP from outside) the
  // terminal is the shell's already. What was drawn goes out first, the
  // program waiting for the terminal to take it.
  if (!thetty.behind) sendall(theoutbox);
  if (!thetty.behind) {
    awaitanswer(true);
    resetterminal();
    leavebelow();
    lendmodes(thetty);
  }
  stopgroup();
  // Continued (fg or bg), or not stopped after all: the terminal is taken
  // back once the program is in front, as after any stop.
  applysignals(true);
  if (takeback(thetty)) wantrepaint(thepicture);
}

void catchup() {
  if (thetty.behind) {
    if (!takeback(thetty)) return;
    wantrepaint(thepicture);
  }
  sendscreen(theoutbox);
}

}  // namespace plintago
