// What a save cut short leaves beside the host's files, and how the next
// run puts it right before it loads a list.
//
// A save makes names of its own beside the list files, none of which the
// host ever makes (their format: savenameformat.h). A save that ends in
// any way but a kill or a power cut removes them (a fault while a list is
// rewritten in place leaves the mark, on purpose). recoverhost, run with the host directory locked, puts right
// what a dead save left: the mark first (the list is given the records of
// the backup again, which is the list as that save loaded it), then an
// older backup that waited under a temporary name while the list still
// holds the list as loaded (it takes the backup name again), then every
// other name goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "areafiles/host.h"
#include "areafiles/ownedfd.h"
#include "areafiles/savenameformat.h"
#include "areafiles/savesystem.h"

namespace plintago {

// Whether the save of process pid that made a name is dead: with the
// host's lock held (locked) no save is at work, whatever the pid; without
// it, only a process that no longer runs (and is not this one, whose save
// passes over a name a dead process of the same pid left) is taken for
// dead.
bool deadsave(pid_t pid, bool locked);

// What recoverhost did, or with look alone would do.
struct recovery {
  bool putback[2] = {};       // by list (fareas, mareas): an in-place save had been cut short, the list
                              // took the backup's records again (the list as that save loaded it)
  bool olderback[2] = {};     // by list: the older backup, set aside by a save cut short before its
                              // list was replaced, took the backup name again
  int removed = 0;            // the names of dead saves removed
  unsigned long long freed = 0;  // the space that freed, in bytes (a second name of a file frees none)
  int err = 0;                // not 0: putting a list back failed with this errno (100: the backup
                              // ended early); the list is then not to be loaded
  std::string failed;         // ... while doing this: "putting <bbsdir>FAREAS.BAK back into <bbsdir>FAREAS.DAT"
  std::string markleft[2];    // by list: the mark of a dead in-place save that was left, and the list
                              // with it, untouched: the list may hold parts of two orders, and is not
                              // to be loaded
  std::string markwhy[2];     // ... why it was left: "this user cannot read it (Permission denied)"
  bool anything() const { return putback[0] || putback[1] || olderback[0] || olderback[1] || removed > 0; }
};
// Puts right what dead saves of this program left in host h, through the
// calls of sys; with look, only finds what it would do and changes
// nothing. locked: the caller holds the host's lock (hostlock.h), so
// every name a save left is a dead save's; without it (a file system that
// keeps no lock) a name of a process that still lives, or of this very
// process, is not touched. Names of the list that a symbolic list name
// leads into another directory are looked for there too. A name that
// cannot be removed is left and not counted. A mark is acted on only when
// it can be read, was made by a user who may write the list, and names
// the list's file and the backup's as they are; the list is opened
// without following a symbolic link. Any other mark whose backup is the
// file it names is left with its list (markleft, markwhy).
recovery recoverhost(const host& h, bool locked, bool look = false, const savesystem& sys = realsystem);
// What the load says of the mark left for list sel (r.markleft[sel] not
// empty): what is wrong, and what the sysop can do.
std::string markleftwords(const host& h, seltype sel, const recovery& r);

}  // namespace plintago
