// The lock of a host's saves. A save holds it from its check until its
// last name is settled, and every load holds it while it puts right what
// a dead save left: a run that can take it knows that no save is at work,
// so every name a save left (its temporaries, its mark) is a dead save's,
// whatever process now has the pid in that name, in or out of a
// container. That is how a rollback journal is known to be hot.
//
// The lock is flock on the host directory where the file system keeps
// such locks. Where it refuses them (ENOLCK, as NFS without a lock daemon
// does, or EINVAL, EOPNOTSUPP), each list file of the host is locked
// instead with an open-file-description (OFD) fcntl lock on one byte far
// beyond its end, and a new list is locked the same way before it takes
// the list name; so the list name always leads to a locked file while a
// save runs. Only where the file system keeps neither is there no lock;
// the pid in a name is then all that tells a dead save (recovery.h).
#pragma once

#include <sys/types.h>

#include <string>

#include "areafiles/host.h"
#include "areafiles/ownedfd.h"
#include "areafiles/savesystem.h"

namespace plintago {

// The byte of a list file that the range lock takes: at or above 2^62 +
// 4096, clear of the bytes any list holds and of the range below it that
// marks a list open in an editor.
constexpr off_t listlockbyte = (off_t{1} << 62) + 4096;

struct hostlock {
  ownedfd dir;           // the host directory, locked with flock
  ownedfd files[3];      // where flock is refused: the list files, then a new list, range-locked
  int nfiles = 0;        // ... how many of files hold one
  bool held = false;     // a lock that every live save holds is this run's: no save is at work
  bool byrange = false;  // the lock is the range locks (flock refused)
};

// Takes the lock of host h into lock through sys, waiting up to
// h.lockwait milliseconds for a save of another process to end (blocked
// in the lock call, not polling). reading takes it for a look that
// changes nothing (a dry run's): where the lock is by range, a shared
// lock, which the list files opened for reading allow. True when taken,
// or when the file system keeps no lock at all (lock.held false then).
// False with errno set when it could not: EWOULDBLOCK when another
// process held it all that time, whose pid holder then is (0 where the
// system does not say).
bool lockhost(const host& h, const savesystem& sys, hostlock& lock, pid_t& holder, bool reading = false);
// A new file fd that is to take a list name gets the range lock too
// (where the lock is by range), so that the list name never leads to an
// unlocked file while the save runs. False with errno set when it could
// not.
bool locknewlist(const savesystem& sys, hostlock& lock, int fd);
// The words for another process that holds the lock: "another plintago
// (pid 4711) is saving this host", without the pid where it is 0.
std::string lockedwords(pid_t holder);

}  // namespace plintago
