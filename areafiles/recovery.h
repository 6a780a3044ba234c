// What a save cut short leaves beside the host's files, and how the next
// run puts it right before it loads a list.
//
// A save makes names of its own beside the list files, none of which the
// host ever makes: temporaries, "." stem ".plintago-" pid ".tmp" (a later
// attempt of the same process has "-" attempt behind the pid; a copy is
// written under ".part" in the place of ".tmp" until it is whole), and, while
// a list is rewritten in place, the mark "." list ".plintago-" pid
// ".mark". A save that ends in any way but a kill or a power cut removes
// them (a fault while a list is rewritten in place leaves the mark, on
// purpose). recoverhost, run with the host directory locked, puts right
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
#include "areafiles/savesystem.h"

namespace plintago {

// The kinds of names a save makes, by the stem behind the leading dot.
enum savenamekind : uint8_t {
  newlisttemp,    // "FAREAS.DAT" ... ".tmp": the new list, or after the exchange the loaded file
  backuptemp,     // "FAREAS.BAK" ... ".tmp": the loaded file's second name or copy, or the older backup
  oldertemp,      // "FAREAS.BAK.old" ... ".tmp": the older backup, kept where names cannot be exchanged
  partcopy,       // "FAREAS.BAK" or "FAREAS.BAK.old" ... ".part": a copy being written, never whole
  inplacemark,    // "FAREAS.DAT" ... ".mark": the list is being rewritten in place
};
// The name a save of process pid makes for stem ("FAREAS.DAT",
// "FAREAS.BAK", "FAREAS.BAK.old"), attempt 0 the first, ending in ending
// (".tmp"; ".part" for a copy until it is whole; ".mark" for the mark).
std::string savename(const std::string& stem, pid_t pid, int attempt = 0, const char* ending = ".tmp");
// What a directory entry called name is, when a save of this program made
// it: its list, kind and process. False for every other name.
bool parsesavename(const std::string& name, seltype& sel, savenamekind& kind, pid_t& pid);

// Whether the save of process pid that made a name is dead: with the
// host's lock held (locked) no save is at work, whatever the pid; without
// it, only a process that no longer runs (and is not this one, whose save
// passes over a name a dead process of the same pid left) is taken for
// dead.
bool deadsave(pid_t pid, bool locked);

// The mark of an in-place save: the list's own file, which the save
// rewrites, and the file that holds the list as loaded (the backup, or the
// copy that is to become it) with its size. A run puts the list back only
// while both are still those files.
struct inplacemarktext {
  dev_t listdev = 0;  // the list's file
  ino_t listino = 0;
  dev_t dev = 0;      // the list as loaded
  ino_t ino = 0;
  off_t size = 0;
};
std::string marktext(const inplacemarktext& m);
bool parsemark(const std::string& text, inplacemarktext& m);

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
