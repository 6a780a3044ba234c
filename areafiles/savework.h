// The save in progress, for the save's own files (saveareas.cpp,
// savenames.cpp, savefiles.cpp, saveinplace.cpp, savegeneration.cpp) and no
// others: the work record that saveareas makes for one save and hands to
// every step, the owner of each name the save makes, and the failure of a
// step.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/history.h"
#include "areafiles/host.h"
#include "areafiles/hostlock.h"
#include "areafiles/ownedfd.h"
#include "areafiles/savesystem.h"

namespace plintago {

// A step that failed: what saveareas returns as the outcome, once it has
// put everything back.
struct stepfailed {
  int err;           // the errno, 100 for a short read, 101 for a short write
  std::string step;  // "writing the new list for <bbsdir>FAREAS.DAT"
  std::string file;  // the file it concerned, as the messages show it (a temporary file by what
                     // it is for: saveareas names the list or backup file it was to become)
  std::string why{}; // words that say more than the errno's text ("another plintago (pid 4711)
                     // is saving this host"), or ""
};
// The failure of the call just made, with its errno: doing ("writing ")
// then the file shown.
[[noreturn]] void failcall(const char* doing, const std::string& shown);

// A name the save made, with an owner. It is on the console's clean-up
// list from before its file exists until it is settled, so that a way out
// of the program puts it right; a save that fails puts it right itself
// (putright). Put right means removed, or, for the older backup kept
// under a temporary name, renamed back to the backup name. Nothing here
// allocates but take.
class ownedname {
 public:
  explicit ownedname(const savesystem& sys) : sys_(&sys) {}
  ~ownedname() { putright(); }
  ownedname(const ownedname&) = delete;
  ownedname& operator=(const ownedname&) = delete;

  // Takes path (shown as shown) before the file is made under it; false,
  // with errno set, when the clean-up list cannot take it.
  bool take(const std::string& path, const std::string& shown);
  // The name was someone else's after all (it existed): let go, untouched.
  void letgo();
  // From now on putting it right renames it back to backup (a string that
  // outlives the owner): it holds the older backup.
  void goesbackto(const std::string& backup);
  // A rename gave the file the name path (shown as shown); the two strings
  // the caller made beforehand are taken over, so that nothing allocates
  // once the name has changed.
  void movedto(std::string& path, std::string& shown);
  // The name stays as it is: nobody puts it right any more. The name is
  // still known, for a retake.
  void settle() { letgo(); }
  // The settled name is the save's again (the way back made a file under
  // it once more).
  void retake();
  // A way out of the program from now on finishes the save instead of
  // undoing it (finishes true: the new list is in place): a name that
  // would go back to the backup name is removed, a name that would be
  // removed stays. false registers again what putright does.
  void wayoutfinishes(bool finishes);
  // Does what a failure asks: removes the name or renames it back, then
  // settles it. True when that was done (or nothing was to be done).
  bool putright();
  // Two owners trade their names: after an exchange of two names, each
  // owner keeps the name whose file it means.
  void swap(ownedname& other) noexcept;

  bool held() const { return held_; }
  const std::string& path() const { return path_; }
  const std::string& shown() const { return shown_; }

 private:
  void registerwayout();
  const savesystem* sys_;
  int slot_ = -1;                         // on the clean-up list; -1: not there
  bool held_ = false;                     // putright has work to do
  std::string path_;                      // the name, as the system takes it
  std::string shown_;                     // as the messages show it
  const std::string* backup_ = nullptr;   // where it goes back to; null: it is removed
};

// The most a file system gives an attribute list or an attribute value.
constexpr std::size_t attrroom = 65536;
// The pieces of the new list one writev takes.
constexpr int iovroom = IOV_MAX;

// The generation the save makes of the list as loaded (savegeneration.cpp):
// under a temporary name in the history directory until the new list
// stays, then under a name of its own.
struct generationwork {
  const savesystem& sys;
  std::string dir;        // the history directory; "" while no generation is made
  std::string why;        // why none is kept: "" while one may be
  bool madedir = false;   // this save made the directory: it goes again when nothing is kept
  bool kept = false;      // the generation has its own name
  ownedfd dirfd;          // the history directory, opened without following a link: every
                          // step inside it is relative to it
  ownedname temp;         // its temporary name
  std::vector<generation> had;  // the generations of the list before the save, newest first

  explicit generationwork(const savesystem& calls) : sys(calls), temp(calls) {}
  generationwork(const generationwork&) = delete;
  generationwork& operator=(const generationwork&) = delete;
};

// The journal of a save: each change the save is about to make, recorded
// with how to undo it before it is made. A failure plays it backward
// (rollback), the last change first; each name in it is also on the
// console's clean-up list (ownedname), which a fatal way out plays.
enum class undo : uint8_t {
  name,        // a name the save makes: it goes, or (the older backup) goes back (ownedname::putright)
  list,        // the new list takes the list name: the loaded file goes back under it
  mark,        // in place: the mark beside the list: it goes once the list is as loaded
  records,     // in place: the records written over the list's own: the loaded bytes go back
  generation,  // the generation's temporary name, and a history directory made for it
};
struct journalentry {
  undo what;
  ownedname* name;  // undo::name: its owner
};
constexpr int journalroom = 8;

// The stages of a save, in their order, each with what holds on disk
// while the save is in it. A failure before committed is undone back to
// checked (rollback); from committed on the new list stays.
enum class savestage : uint8_t {
  checked,       // the list file holds the list as loaded; the save made only temporary names
  newwritten,    // ... and the new list is whole and flushed under a temporary name
  backupplaced,  // the backup name holds the list as loaded; the older backup waits under a
                 // temporary name (in place: it is gone, and the mark stands beside the list)
  listplaced,    // the list name holds the new list (in place: its records are being written over
                 // the list's own, which may hold parts of both orders)
  lookedat,      // the flush is done and the loaded file was not written meanwhile
  committed,     // the older backup (in place: the mark) is gone: the new list stays
};

// One save: made by saveareas, handed to every step. Paths as the system
// takes them; the names the messages show end in "shown".
struct savework {
  const savesystem& sys;
  const host& h;
  arealist& list;                 // the list being saved; its bytes take the file's present bytes
  const listlayout& l;
  std::string listshown;          // "<bbsdir>FAREAS.DAT"
  std::string backupshown;        // "<bbsdir>FAREAS.BAK"
  std::string syslist;            // the list name, found in any case
  std::string sysbackup;          // the backup name, found in any case (upper case when none exists)
  std::string target;             // the file the list name stands for: the end of its symbolic link
  std::string targetdir;          // ... and its directory
  std::string fdpath;             // the loaded file through /proc, to give it a name again
  std::string newshown;           // the temporary files by what they are for, as the messages
  std::string copyshown;          // show them: "the new list for <bbsdir>FAREAS.DAT", "the copy of
  std::string oldershown;         // <bbsdir>FAREAS.DAT for <bbsdir>FAREAS.BAK", "the older backup
                                  // <bbsdir>FAREAS.BAK, kept"
  std::string removestep;         // the steps of the end, made beforehand: once the new list
  std::string flushstep;          // stays, a failure must not be memory running out
  std::string markpath;           // in place: the mark beside the list, "." list ".plintago-" pid ".mark"
  std::string markshown;          // ... as the messages show it
  hostlock lock;                  // the host's lock, held for the whole save
  ownedfd in;                     // the loaded file
  struct stat st {};              // the loaded file at the check
  struct timespec readat {};      // ... from when its bytes are known to be the list's (checkfile)
  std::unique_ptr<char[]> block;  // a block of a file read: the check, the look after, copies
  std::size_t blockbytes;         // its size, whole records
  std::unique_ptr<char[]> attrnames, attrvalue;  // an attribute list and one value
  std::unique_ptr<char[]> othervalue;             // ... and the value of another file it is compared with
  std::string notkept;            // the way back put the list back as a copy that lacks these
                                  // attributes of the loaded file (attributeslost), or ""
  std::unique_ptr<iovec[]> iov;   // the pieces of the new list, iovroom of them
  ownedname tempname;             // the new list's temporary name; after an exchange, the loaded file's
  ownedname loadedname;           // the loaded file's second name: a link or a copy, then the backup
  ownedname olderbackup;          // the older backup, under a temporary name until the list stays
  savestage stage = savestage::checked;  // how far the save got: what holds on disk (above)
  bool canexchange = true;        // the file system exchanges names
  bool inplace = false;           // the list is rewritten in place, so that its owner, group and other
                                  // links stay: the backup is a flushed copy of it (saveinplace.cpp)
  ownedfd out;                    // in place: the list, opened for writing
  bool marked = false;            // in place: the mark is beside the list
  generationwork generation;      // the list as loaded, kept in the history directory
  journalentry journal[journalroom] {};  // the changes made so far, in their order, with their undo
  int journaled = 0;              // ... how many

  // Records what is about to change (and, for undo::name, its owner).
  void record(undo what, ownedname* name = nullptr);

  savework(const savesystem& calls, const host& onhost, arealist& saving);
};

// savenames.cpp: the temporary names (steps 2 to 5), the names removed
// once the new list stays (step 7), the way back.
bool sameinode(const struct stat& a, const struct stat& b);
// The file under the name sys is the one loaded, unchanged since the check.
bool stillthere(savework& w, const std::string& sys);
// The one way to a fresh temporary name: the name for stem ("FAREAS.DAT",
// "FAREAS.BAK", "FAREAS.BAK.old") with ending (".tmp", ".part") in dir,
// taken by owner (shown as shown, or as its path where shown is empty)
// before make(path, name) makes the file under it (name: the last part
// of path), so that no way out misses it. A name that exists (make gives
// EEXIST: a dead run of the same pid left it) is passed over for the next
// attempt, up to 100. Returns 0, or the errno make gave (owner then holds
// nothing). A clean-up list without room fails the step.
int freshname(const std::string& dir, const std::string& stem, const char* ending, const std::string& shown,
              ownedname& owner, const std::function<int(const char* path, const char* name)>& make);
// The file under name in the directory dir (AT_FDCWD: name is a path),
// a symbolic link not followed, is the loaded file: the same inode, or,
// on a file system that gives a second name of a file an inode number of
// its own (sshfs), what that file system keeps: the same device, size and
// time of the last change, and the bytes the check read.
bool isloaded(savework& w, int dir, const std::string& name);
// The file fd holds, from its start, the bytes the check read (read again
// block by block; it may hold more).
bool holdsread(savework& w, int fd);
// A new file under a fresh temporary name for stem ("FAREAS.DAT") in dir,
// taken by owner, ending in ".tmp", or in ".part" for a copy: a copy has
// that name until it is whole, so that the next run never takes a copy
// cut short for a backup.
ownedfd createtemp(savework& w, const std::string& dir, const std::string& stem, ownedname& owner, const char* ending);
// The failures of link that mean this file system cannot keep a second
// name for the file (or may not, for this user), so a copy must serve.
bool cannotlink(int err);
// The failures of renameat2 that mean the file system cannot exchange two
// names, or keep one from being replaced (or has no such call).
bool cannotexchange(int err);
// The failures with which a file system says it keeps no such attribute
// at all (FAT under FUSE has no owner or mode to set, and no extended
// attributes).
bool nonetoset(int err);
// Steps 3 and 4: false when the list changed meanwhile.
bool placebackup(savework& w);
// Step 5 (true: it never refuses).
bool placelist(savework& w);
// Step 7, first part: the older backup removed; a failure still undoes.
// True: it never refuses.
bool removeolder(savework& w);
// The older backup under the backup name, its status into older; false
// where there is none. A directory, or anything but a file or a symbolic
// link, is not replaced, and fails the step.
bool findolder(const savesystem& sys, const std::string& sysbackup, const std::string& backupshown,
               struct stat& older);
// In the directory of status dir, this user could not remove again a name
// of a file owned by owner: a sticky directory that is not the user's.
bool unremovable(const struct stat& dir, uid_t owner);
// Plays the journal backward: everything back as it was before the save;
// allocates nothing. True when both names are as they were.
bool rollback(savework& w);

// savegeneration.cpp: the generation of the list as loaded.
struct saveoutcome;
// Step 2, its second part: the loaded file gets a temporary name in the
// history directory, another name of it or a flushed copy. A generation
// that cannot be made leaves why, and the save goes on without one.
void makegeneration(savework& w);
// Step 8, once the new list stays: the generation takes its own name and
// the oldest beyond the number kept go; out says which name it took, or
// why none was kept. After the end's flush of the host directory (which
// on a journaling file system has most often made them last already), the
// history directory is flushed too.
void keepgeneration(savework& w, saveoutcome& out);
// The generation not kept: its temporary name goes, and a history
// directory this save made for it.
void dropgeneration(savework& w);
void flushgeneration(savework& w, saveoutcome& out);

// saveinplace.cpp: the in-place route, in the place of steps 3 to 5.
// Opens the list for writing, or fails the step (true: it never refuses).
bool openinplace(savework& w);
// The backup: a flushed copy of the loaded file, whole, with its
// attributes (those the user can give), under the backup name; the older
// backup goes only now. Then the mark beside the list, flushed with the
// directory. False when the loaded file changed meanwhile (nothing made).
bool placecopy(savework& w);
// The records in the new order over the list's own, from the start, cut
// to whole records, flushed; then the mark goes, and the new list stays.
// False, with nothing cut, when the list grew meanwhile: the save is then
// undone and refused.
bool rewritelist(savework& w);
// The way back of an in-place save (undo::records): the loaded bytes over
// the list again, where the rewrite had begun; allocates nothing. True
// when the list holds the list as loaded (the backup may have changed).
bool putlistback(savework& w);

// savefiles.cpp: the contents and attributes of the files a save writes.
// Reads n bytes at offset from fd through the table: false when the file
// ended first; a failed read fails the step.
bool readin(savework& w, int fd, char* buf, std::size_t n, off_t offset, const std::string& shown);
void writeout(savework& w, int fd, const char* buf, std::size_t n, const std::string& shown);
// The new list: the loaded file's records in the list's order, from its
// bytes, with writev.
void writeorder(savework& w, int fd, const std::string& shown);
// Flushes and closes the file written under shown.
void flushclose(savework& w, ownedfd& fd, const std::string& shown);
// The owner and group of the file of status of (where the process may
// give them), then the extended attributes of from (and no access ACL
// from lacks), then mode, on fd, each only where fd's differs; where the
// group or the ACL could not be given, mode's group bits no more than its
// others'. A file system that keeps none of them (FAT) is no failure.
// True when the owner, the group and the ACL are those of of.
bool copyattributes(savework& w, int from, const struct stat& of, int fd, mode_t mode, const std::string& fromshown,
                    const std::string& shown);
// The bytes of the file from, to its end, copied to fd block by block:
// how many. A failed read or write fails the step.
std::size_t copybytes(savework& w, int from, int fd, const std::string& fromshown, const std::string& shown);
// The one copy of the loaded file: fd, a new file under the name shown,
// gets its attributes (copyattributes) and the list's bytes as the check
// found them; or, for the way back (now), what the loaded file holds now,
// with whatever attributes it can be given (attributeslost names the
// rest). The caller flushes it.
void copyloaded(savework& w, int fd, const std::string& shown, bool now = false);
// What the file fd lacks of the loaded file's owner, group, permissions,
// ACL and extended attributes, or has beside them, in the words of a
// failure's line ("its ACL and its extended attribute user.note"); "" when
// it has them all.
std::string attributeslost(savework& w, int fd);

}  // namespace plintago
