// The names a fatal way out puts right: a run-time error report, a signal
// that ends the program, a fault, the normal end. A room that makes files
// registers each name before it makes it and drops it once the name is
// settled; the console knows only how to remove a name or put it back
// under another. What is registered is one per process, as the ways out
// are; only console/cleanup.cpp holds it, with the last words.
#pragma once

#include <string>

namespace plintago {

// The most names registered at once.
constexpr int cleanupslots = 8;

// Registers path: a way out removes it, or, when putback is given, renames
// it to putback (and then removes path, which is still there when the two
// were names of one file). Returns the slot, for changecleanup and
// dropcleanup; -1 with errno ENOBUFS when every slot is taken, or
// ENAMETOOLONG for a name longer than a path can be. Allocates nothing.
int addcleanup(const std::string& path, const std::string& putback = {});
// The slot's names changed (putback empty: remove only). A slot of -1 is
// ignored. Allocates nothing.
void changecleanup(int slot, const std::string& path, const std::string& putback = {});
// The slot's name is settled: no way out touches it. A slot of -1 is
// ignored.
void dropcleanup(int slot);
// Puts right every name registered, the last registered first, and drops
// them. Allocates nothing and is safe inside a signal handler; errno is
// kept.
void runcleanup();
// True for the first way out only: a second one, while the first is under
// way, is a failure inside it. Safe inside a signal handler.
bool firstwayout();

}  // namespace plintago
