// The part a save plays in the generations of its list: the list as
// loaded given a temporary name in the history directory while the save
// can still be undone (a hard link of the loaded file, or a flushed copy
// with its attributes where no link can or may be made), that name turned
// into the generation's own once the new list stays, and the oldest
// generations beyond the number kept removed. The read side, the names
// and the generations as found, is areafiles/history.cpp.
//
// A generation is a help to the user, not a part of the list: what goes
// wrong with it (a history that is no directory, or cannot be written, a
// full disk, memory running out) never fails the save. The save goes on
// without one and its outcome says why. The temporary names have the
// save's own shape (".FAREAS.DAT.plintago-4711.tmp"); one that a kill
// left behind is removed by the next save (deadleftover).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "areafiles/history.h"
#include "areafiles/recovery.h"
#include "areafiles/saveareas.h"
#include "areafiles/savework.h"
#include "console/fatal.h"

namespace plintago {

// The generation's temporary name inside the history directory.
static const char* tempin(const generationwork& g) { return g.temp.path().c_str() + g.dir.size() + 1; }

// The temporary name goes, removed inside the directory opened.
static void droptemp(generationwork& g) {
  if (g.temp.held() && g.dirfd) g.sys.unlinkat(g.dirfd.get(), tempin(g), 0);
  g.temp.letgo();
}

void dropgeneration(savework& w) {
  generationwork& g = w.generation;
  droptemp(g);
  // Only an empty directory goes: one this save made and kept nothing in.
  if (g.madedir && !g.kept) w.sys.rmdir(g.dir.c_str());
  g.madedir = false;
}

// What a failed call of the generation's leaves as the reason no
// generation is kept: what was being done, and why it failed.
static std::string errnoline(const std::string& what, int err) {
  char buf[128];
  return what + ": " + reasontext(err, buf, sizeof buf);
}

// Opens the history directory without following a symbolic link, into
// the generation's dirfd, with its status in d. False, with errno set,
// where it cannot be opened.
static bool openhistorydir(savework& w, struct stat& d) {
  generationwork& g = w.generation;
  g.dirfd.reset(w.sys.open(g.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!g.dirfd) return false;
  if (w.sys.fstat(g.dirfd.get(), &d) != 0) failcall("learning the attributes of ", g.dir);
  return true;
}

// The history directory, opened, or made when first needed like the host
// directory: its owner and group (where this user may give them) and its
// mode. False, with why, when there is none to use. A history that is a
// symbolic link is not used: whoever may write the host directory could
// make it lead anywhere, and pruning would remove files there. The
// directory is opened once; every step inside it works relative to that
// descriptor.
static bool historyready(savework& w, struct stat& d) {
  generationwork& g = w.generation;
  if (openhistorydir(w, d)) return true;
  if (errno == ENOTDIR || errno == ELOOP) {
    struct stat place;
    const bool link = w.sys.lstat(g.dir.c_str(), &place) == 0 && S_ISLNK(place.st_mode);
    g.why = g.dir + (link ? " is a symbolic link, which is not followed" : " is not a directory");
    return false;
  }
  if (errno != ENOENT) failcall("opening ", g.dir);
  struct stat hostdir;
  if (w.sys.stat(w.h.dir.c_str(), &hostdir) != 0) failcall("learning the attributes of ", w.h.dir);
  if (w.sys.mkdir(g.dir.c_str(), 0700) != 0) failcall("making ", g.dir);
  g.madedir = true;
  if (!openhistorydir(w, d)) failcall("opening ", g.dir);
  const int fd = g.dirfd.get();
  // Each only where it differs; a file system without owners or modes
  // (FAT) has none to set.
  if ((d.st_uid != hostdir.st_uid || d.st_gid != hostdir.st_gid) &&
      w.sys.fchown(fd, hostdir.st_uid, hostdir.st_gid) != 0) {
    // Where the owner may not be given, the group may still be.
    bool refused = errno == EPERM;
    if (refused && d.st_gid != hostdir.st_gid && w.sys.fchown(fd, static_cast<uid_t>(-1), hostdir.st_gid) != 0)
      refused = errno == EPERM;
    if (!refused && !nonetoset(errno)) failcall("setting the owner of ", g.dir);
  }
  if ((d.st_mode & 07777) != (hostdir.st_mode & 07777) && w.sys.fchmod(fd, hostdir.st_mode & 07777) != 0 &&
      !nonetoset(errno))
    failcall("setting the permissions of ", g.dir);
  if (w.sys.fstat(fd, &d) != 0) failcall("learning the attributes of ", g.dir);
  return true;
}

// The generations of the list as the save found them, for their names and
// the pruning; and what killed saves left there removed. Each such name is
// a second name of a list that its list or backup name holds as well, or
// a copy cut short: never the only copy of anything.
static void scanhistory(savework& w) {
  generationwork& g = w.generation;
  std::vector<std::string> others;
  if (!readhistory(g.dirfd.get(), g.dir, w.list.sel, g.had, &others)) return;
  for (const std::string& name : others)
    if (deadleftover(name, getpid(), w.lock.held)) w.sys.unlinkat(g.dirfd.get(), name.c_str(), 0);
}

// The loaded file's temporary name in the history directory as another
// name of it. False, with nothing made, where none can be made or the
// name would not be the loaded file's. In a sticky history directory that
// is not this user's, a name of another user's file could not be removed
// again, so none is made. A name of the loaded file holds the list as
// loaded only while the save leaves that file as it is, replacing the
// list by a new file: a save that rewrote the loaded file in place would
// change the generation with it, and must keep a copy instead.
static bool linkgeneration(savework& w, const struct stat& d) {
  generationwork& g = w.generation;
  // A list rewritten in place changes its own file: a second name of it
  // would not keep the list as loaded.
  if (w.inplace) return false;
  if (unremovable(d, w.st.st_uid)) return false;
  const int err = freshname(g.dir, w.l.listname, ".tmp", "", g.temp, [&](const char*, const char* name) {
    return w.sys.linkat(AT_FDCWD, w.target.c_str(), g.dirfd.get(), name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  });
  if (cannotlink(err)) return false;
  if (err != 0) throw stepfailed{err, "linking " + w.target + " into " + g.dir, g.dir};
  if (isloaded(w, g.dirfd.get(), tempin(g))) return true;
  droptemp(g);
  return false;
}

// The loaded file's bytes, as the check read them, copied under the
// temporary name with its attributes, as the save copies the loaded file
// for the backup, and flushed: its owner and group where this user may
// give them, its mode, and its access ACL exactly.
static void copygeneration(savework& w) {
  generationwork& g = w.generation;
  ownedfd fd;
  const int err = freshname(g.dir, w.l.listname, ".tmp", "", g.temp, [&](const char*, const char* name) {
    fd.reset(w.sys.openat(g.dirfd.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    return fd ? 0 : errno;
  });
  if (err != 0) throw stepfailed{err, "creating a file in " + g.dir, g.dir};
  copyloaded(w, fd.get(), g.temp.shown());
  flushclose(w, fd, g.temp.shown());
}

void makegeneration(savework& w) {
  generationwork& g = w.generation;
  if (w.h.keep <= 0) return;
  w.record(undo::generation);
  try {
    g.dir = historypath(w.h);
    struct stat d;
    if (!historyready(w, d)) return;
    scanhistory(w);
    if (!linkgeneration(w, d)) copygeneration(w);
  } catch (stepfailed& f) {
    droptemp(g);
    g.why = errnoline(f.step, f.err);
  } catch (const std::bad_alloc&) {
    droptemp(g);
    g.why = "out of memory";
  }
}

// The generation's own name: the second of the save, or, when the newest
// generation has that second or a later one (a clock set back), the
// newest's second with the next counter, so that the order of the names
// is always the order of the saves. The name is never one that exists.
static bool namegeneration(savework& w, const std::vector<generation>& had, std::string& name) {
  generationwork& g = w.generation;
  time_t when = time(nullptr);
  int counter = 1;
  if (!had.empty() && had.front().when >= when) {
    when = had.front().when;
    counter = had.front().counter + 1;
  }
  for (;; ++counter) {
    name = generationname(w.list.sel, when, counter);
    const int dir = g.dirfd.get();
    if (w.sys.renameat2(dir, tempin(g), dir, name.c_str(), RENAME_NOREPLACE) == 0) break;
    int err = errno;
    if (err == EEXIST && counter < mostkept) continue;
    // A file system without the call: the name is free under the lock.
    if (cannotexchange(err)) {
      ownedfd there(w.sys.openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
      if (!there && errno == ENOENT) {
        if (w.sys.renameat2(dir, tempin(g), dir, name.c_str(), 0) == 0) break;
        err = errno;
      } else if (there || errno == ELOOP) {
        if (counter < mostkept) continue;
      }
    }
    g.why = errnoline("naming the generation " + g.dir + "/" + name, err);
    return false;
  }
  g.temp.settle();
  g.kept = true;
  return true;
}

void keepgeneration(savework& w, saveoutcome& out) {
  generationwork& g = w.generation;
  if (w.h.keep <= 0) return;
  try {
    const std::vector<generation>& had = g.had;
    std::string name;
    if (!g.temp.held() || !namegeneration(w, had, name)) {
      dropgeneration(w);
      out.historywhy = g.why;
      return;
    }
    out.generation = std::string(historyname) + "/" + name;
    // The new one and the newest keep - 1 of those before it stay.
    for (std::size_t k = static_cast<std::size_t>(w.h.keep) - 1; k < had.size(); ++k)
      if (w.sys.unlinkat(g.dirfd.get(), had[k].name.c_str(), 0) != 0 && errno != ENOENT && out.historywhy.empty()) {
        const int err = errno;
        out.historywhy = errnoline("removing the older generation " + had[k].path, err);
      }
  } catch (const std::bad_alloc&) {
    // The new list stays: memory running out costs the generation only.
    if (!g.kept) dropgeneration(w);
    out.historywhy = "out of memory";
  }
}

void flushgeneration(savework& w, saveoutcome& out) {
  generationwork& g = w.generation;
  if (!g.kept || flushdirfd(w.sys, g.dirfd.get())) return;
  const int err = errno;
  try {
    if (out.historywhy.empty()) out.historywhy = errnoline("flushing " + g.dir, err);
  } catch (const std::bad_alloc&) {
    out.historywhy = "out of memory";
  }
}

}  // namespace plintago
