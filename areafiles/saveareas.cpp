// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the order of areas, in one transaction.
//
// At every instant the list name holds a whole list, the one loaded or
// the new one, and the backup name the older backup or the list as
// loaded; the new list stands only beside the backup of the loaded one.
// A save that fails leaves both names exactly as they were, the older
// backup included, and no name that it made:
//   1. the host directory is locked (flock, where the file system keeps
//      such locks), so that two saves never interleave; the list file is
//      read whole and checked against the list that was loaded; when it
//      has changed since, nothing is written and listchanged tells the
//      caller;
//   2. the new list is written into a temporary file beside the file the
//      list name stands for (the end of its symbolic link, if it is one),
//      with the loaded file's owner, group, extended attributes (its ACL
//      among them) and mode, plus write permission for the owner, and
//      flushed to the disk;
//   3. the loaded file gets a second temporary name in the host
//      directory: a hard link, or where a link cannot be made (another
//      file system, no links, or a sticky directory in which the user
//      could not remove a second name of another user's file), a flushed
//      copy with the same attributes;
//   4. that name takes the backup name by exchanging the two names
//      (renameat2 RENAME_EXCHANGE), so that the older backup stays under
//      the temporary name; where the file system cannot exchange, the
//      older backup is kept under a name of its own first (a link, or a
//      copy) and the loaded file's second name is renamed over it;
//   5. the new list replaces the list the same way: by an exchange, which
//      keeps the loaded file under the temporary name, else by a rename;
//      when this fails, the older backup goes back under its name;
//   6. the loaded file is looked at once more: when another program wrote
//      to it during the save, both steps are undone (the loaded file, as
//      that program left it, back under the list name, the older backup
//      back) and listchanged tells the caller, as for a list changed
//      before the save;
//   7. the older backup and the loaded file's temporary name go, and the
//      directories are flushed.
// A failure up to step 7 sets saveerror, saveerrorwhat and saveerrorfile
// and returns; memory running out counts as such a failure. A failure in
// step 7, when the new list is in place, ends the program with the
// run-time error report. Both names are found in any case and keep the
// name they have; a backup that does not exist yet is made under the
// upper-case name.
//
// This file holds the order of the steps. The lock, the check and the look
// after (steps 1 and 6) are in savecheck.cpp, the new list (2) in
// savenew.cpp, the names and the way back (3 to 5, 7) in savenames.cpp,
// the owner, attributes and mode in fileattrs.cpp, and the calls that the
// tests may fail in savecalls.cpp; savejob.h holds the save's record.
//
// Signals other than a program fault wait until the save is done, and a
// file size limit makes a write fail with EFBIG instead of killing the
// program (SIGXFSZ is ignored meanwhile).
#include <signal.h>
#include <unistd.h>

#include <new>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savefaults.h"
#include "areafiles/savejob.h"
#include "console/fatal.h"

namespace plintago {

// The steps of the save, in their order.
static void savelist() {
  setup();  // step 1: the lock, then the check
  if (!checklist()) {
    listchanged = true;
    return;
  }
  job.attrnames.reset(new char[attrroom + 1]);
  job.attrvalue.reset(new char[attrroom + 1]);
  writenew();  // step 2
  if (!placebackup()) {  // steps 3 and 4
    listchanged = true;
    return rollback();
  }
  placelist();  // step 5
  if (!unwritten()) {  // step 6
    // Another program wrote to the loaded file meanwhile: its work stays.
    listchanged = true;
    return rollback();
  }
  // Step 7: from here on the new list stays.
  removenames();
  close(job.in);
  job.in = -1;
  syncdirectory(job.targetdir);
  if (job.targetdir != job.hostdir) syncdirectory(job.hostdir);
  openmode = areacount > 0 ? readonly : readwrite;
}

// Every signal that could end the program waits for the end of the save,
// so that no way out meets its names half made; a program fault cannot
// wait. SIGXFSZ is ignored, so that a write beyond the file size limit
// fails with EFBIG. The mask and the handler before go in the two.
static void holdsave(sigset_t& mask, struct sigaction& sizelimit) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &sizelimit);
  sigset_t all;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ}) sigdelset(&all, sig);
  sigprocmask(SIG_BLOCK, &all, &mask);
  holdsignals();
}

static void releasesave(const sigset_t& mask, const struct sigaction& sizelimit) {
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGXFSZ, &sizelimit, nullptr);
  releasesignals();
}

// The steps, undone when one fails. Memory that runs out is such a
// failure: while the save runs, new throws std::bad_alloc instead of
// ending the program, and the record of it was made beforehand.
static void runsave() {
  std::new_handler before = std::set_new_handler(nullptr);
  try {
    job.oomwhat = "saving " + hostpath(listname());
    job.oomfile = hostpath(listname());
    savelist();
  } catch (const savefailed&) {
    rollback();
  } catch (const std::bad_alloc&) {
    rollback();
    saveerror = 203;
    saveerrorwhat.swap(job.oomwhat);
    saveerrorfile.swap(job.oomfile);
  }
  std::set_new_handler(before);
}

// No file stays open and no buffer stays allocated.
static void closejob() {
  if (job.in >= 0) close(job.in);
  if (job.lockfd >= 0) close(job.lockfd);
  job.in = job.lockfd = -1;
  job.loaded.reset();
  job.block.reset();
  job.attrnames.reset();
  job.attrvalue.reset();
}

void saveareas() {
  listchanged = false;
  saveerror = 0;
  saveerrorwhat.clear();
  saveerrorfile.clear();
  startcalls();
  sigset_t mask;
  struct sigaction sizelimit;
  holdsave(mask, sizelimit);
  runsave();
  closejob();
  releasesave(mask, sizelimit);
}

}  // namespace plintago
