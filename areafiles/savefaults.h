// The seam through which the tests reach into a save: links or exchanges
// refused as a file system without them refuses them, one call of the
// save failed with a chosen error, a pause or a signal before a chosen
// call, and the record of the calls the last save made. Only the save and
// the tests include this; the program never sets any of it.
#pragma once

namespace plintago {

// 0, or the errno with which every hard link of a save fails, since no
// file system at hand refuses links to everybody.
extern int linkrefusal;
// 0, or the errno with which every exchange of two names fails (EINVAL:
// as on a file system that cannot exchange).
extern int exchangerefusal;

// The call of the save, counted from 1 over all its calls, that fails
// with faulterr; 0 fails none. Counting starts anew with every save.
extern int faultat;
extern int faulterr;

// A pause of pausems milliseconds before the first call of the save
// named pausebefore (null: none).
extern const char* pausebefore;
extern int pausems;

// A signal (raisesignal) the save sends itself before the first call
// named raisebefore (null: none), as one arriving at that moment would.
extern const char* raisebefore;
extern int raisesignal;

// The calls of the last save, by name, in the order made (the first
// maxcalls of them).
constexpr int maxcalls = 128;
extern const char* callsmade[maxcalls];
extern int callcount;

// Called by the save before each of its system calls: the errno the call
// is to fail with, or 0 to make it.
int faultpoint(const char* call);
// Called at the start of every save: the count of calls starts at 0.
void startcalls();

}  // namespace plintago
