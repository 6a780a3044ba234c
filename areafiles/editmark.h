// The mark of a list open in an editor, for the other copies of the
// program on the same host: a second copy that opens the list is told
// which process has it open already, since only the first to save wins.
//
// The mark is a set of open file description locks (F_OFD_SETLK) of the
// list file, read locks in the bytes [2^62, 2^62 + 4096) that no record
// reaches: they survive the opens and closes of the file by the load and
// the save (a classic record lock would go with the first close), block
// nobody (the headless modes never look at them, and a read or write of
// the file is not affected), and go with the process, whichever way it
// ends, a kill included. Such a lock does not say whose it is, so each
// mark spells its process id in bits: a slot of the range holds a taken
// byte, one byte for each bit of the pid that is set, and a whole byte,
// locked last.
#pragma once

#include <sys/types.h>

#include "areafiles/host.h"
#include "areafiles/ownedfd.h"

namespace plintago {

class editmark {
 public:
  // Marks list sel of h as open in this process's editor, in a free slot;
  // a mark held before is given up first. Returns the pid of another
  // process whose mark the list bears, 0 for none (also where the file
  // or its file system keeps no such locks: then nothing is marked).
  pid_t take(const host& h, seltype sel);
  // The mark given up (also when the object goes).
  void release() { fd_.reset(); }

 private:
  ownedfd fd_;  // the list file, open for reading only, that holds the locks
};

}  // namespace plintago
