// The program shell: start-up, the main screen frame, the main loop, the
// main menu and the exit banner; and the modes that need no terminal. Its
// headers, by what their users need: shell/reports.h (what the user is
// told), shell/ordertext.h (the area text and the order file),
// shell/editmode.h (the editor mode's screens), shell/modes.h (the
// command line and the other modes). This one is the program's entry.
#pragma once

namespace plintago {

// The whole program: arguments, start-up, the mode or the main loop, the
// end. Does not return.
[[noreturn]] void runprogram(int argc, char** argv);

}  // namespace plintago
