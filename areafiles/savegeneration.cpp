// The part a save plays in the generations of its list: the list as
// loaded given a temporary name in the history directory while the save
// can still be undone (a hard link of the loaded file, or a flushed copy
// with its attributes where no link can or may be made), that name turned
// into the generation's own once the new list stays, and the oldest
// generations beyond the number kept removed. The read side, the names and
// the generations as found, is areafiles/history.cpp.
//
// A generation is a help to the user, not a part of the list: what goes
// wrong with it (a history that is no directory, or cannot be written, a
// full disk while it is copied) never fails the save. The save goes on
// without one and its outcome says why; memory that runs out in the
// generation's own steps only costs the generation too.
//
// The temporary names have the save's own shape (".FAREAS.DAT.plintago-
// 4711.tmp") and are on the console's clean-up list, so that every way
// out of the program removes them; one that a kill left behind is removed
// by the next save, once the process it names no longer runs.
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

// The temporary name of a save of process pid for list sel in the
// history directory dir: the shape of the save's other temporary names.
static std::string tempnamefor(const std::string& dir, seltype sel, pid_t pid, int attempt) {
  return dir + "/" + savename(layoutof(sel).listname, pid, attempt);
}

// The temporary name goes, removed inside the directory opened.
static void droptemp(generationwork& g) {
  if (g.temp.held() && g.dirfd) g.sys.unlinkat(g.dirfd.get(), g.tempname.c_str(), 0);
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
static std::string failedline(const stepfailed& f) {
  char buf[128];
  return f.step + ": " + reasontext(f.err, buf, sizeof buf);
}

static std::string errnoline(const std::string& what, int err) {
  char buf[128];
  return what + ": " + reasontext(err, buf, sizeof buf);
}

// The same for the call just made, its errno taken before anything else.
static std::string failedcall(const std::string& what, const std::string& path) {
  const int err = errno;
  return errnoline(what + path, err);
}

// True for the failures with which a file system says it keeps no such
// attribute (FAT under FUSE: no owners, no modes).
static bool nonetoset(int err) { return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// Opens the history directory without following a symbolic link, into
// the generation's dirfd, with its status in d. False, with errno set,
// where it cannot be opened; true with no descriptor, and why, where its
// status cannot be learnt.
static bool openhistorydir(savework& w, struct stat& d) {
  generationwork& g = w.generation;
  g.dirfd.reset(w.sys.open(g.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!g.dirfd) return false;
  if (w.sys.fstat(g.dirfd.get(), &d) != 0) {
    g.why = failedcall("learning the attributes of ", g.dir);
    g.dirfd.reset();
  }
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
  if (openhistorydir(w, d)) return static_cast<bool>(g.dirfd);
  const int err = errno;
  struct stat place;
  if (err == ENOTDIR || err == ELOOP) {
    const bool link = w.sys.lstat(g.dir.c_str(), &place) == 0 && S_ISLNK(place.st_mode);
    g.why = g.dir + (link ? " is a symbolic link, which is not followed" : " is not a directory");
    return false;
  }
  if (err != ENOENT) {
    g.why = errnoline("opening " + g.dir, err);
    return false;
  }
  struct stat hostdir;
  if (w.sys.stat(w.h.dir.c_str(), &hostdir) != 0) {
    g.why = failedcall("learning the attributes of ", w.h.dir);
    return false;
  }
  if (w.sys.mkdir(g.dir.c_str(), 0700) != 0) {
    g.why = failedcall("making ", g.dir);
    return false;
  }
  g.madedir = true;
  if (!openhistorydir(w, d)) {
    g.why = failedcall("opening ", g.dir);
    return false;
  }
  if (!g.dirfd) return false;
  const int fd = g.dirfd.get();
  // Each only where it differs; a file system without owners or modes
  // (FAT) has none to set.
  if ((d.st_uid != hostdir.st_uid || d.st_gid != hostdir.st_gid) &&
      w.sys.fchown(fd, hostdir.st_uid, hostdir.st_gid) != 0) {
    // Where the owner may not be given, the group may still be.
    bool refused = errno == EPERM;
    if (refused && d.st_gid != hostdir.st_gid && w.sys.fchown(fd, static_cast<uid_t>(-1), hostdir.st_gid) != 0)
      refused = errno == EPERM;
    if (!refused && !nonetoset(errno)) {
      g.why = failedcall("setting the owner of ", g.dir);
      return false;
    }
  }
  if ((d.st_mode & 07777) != (hostdir.st_mode & 07777) && w.sys.fchmod(fd, hostdir.st_mode & 07777) != 0 &&
      !nonetoset(errno)) {
    g.why = failedcall("setting the permissions of ", g.dir);
    return false;
  }
  if (w.sys.fstat(fd, &d) != 0) {
    g.why = failedcall("learning the attributes of ", g.dir);
    return false;
  }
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

// Takes the next temporary name in the history directory for attempt.
static void taketemp(savework& w, int attempt) {
  generationwork& g = w.generation;
  g.tempname = savename(layoutof(w.list.sel).listname, getpid(), attempt);
  const std::string path = tempnamefor(g.dir, w.list.sel, getpid(), attempt);
  if (!g.temp.take(path, path)) failcall("keeping the name of a temporary file ", path);
}

// True for the failures of link that mean a copy must serve.
static bool cannotlink(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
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
  const uid_t me = geteuid();
  if ((d.st_mode & S_ISVTX) && me != 0 && me != d.st_uid && me != w.st.st_uid) return false;
  for (int attempt = 0;; ++attempt) {
    taketemp(w, attempt);
    if (w.sys.linkat(AT_FDCWD, w.target.c_str(), g.dirfd.get(), g.tempname.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    const int err = errno;
    g.temp.letgo();  // nothing was made under it
    if (cannotlink(err)) return false;
    if (err != EEXIST || attempt == 99) throw stepfailed{err, "linking " + w.target + " into " + g.dir, g.dir};
  }
  if (isloaded(w, g.dirfd.get(), g.tempname)) return true;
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
  for (int attempt = 0; !fd; ++attempt) {
    taketemp(w, attempt);
    fd.reset(w.sys.openat(g.dirfd.get(), g.tempname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0600));
    if (fd) break;
    const int err = errno;
    g.temp.letgo();  // the name is someone else's
    if (err != EEXIST || attempt == 99) throw stepfailed{err, "creating a file in " + g.dir, g.dir};
  }
  // A new file in a directory with a default ACL gets that ACL; the copy
  // is to carry the loaded file's ACL, or none where it had none.
  if (w.sys.fremovexattr(fd.get(), "system.posix_acl_access") != 0 && errno != ENODATA && !nonetoset(errno))
    failcall("setting the permissions of ", g.temp.shown());
  copyloaded(w, fd, g.temp.shown());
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
    g.why = failedline(f);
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
    const std::string path = g.dir + "/" + name;
    const int dir = g.dirfd.get();
    if (w.sys.renameat2(dir, g.tempname.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) break;
    int err = errno;
    if (err == EEXIST && counter < mostkept) continue;
    // A file system without the call: the name is free under the lock.
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
      ownedfd there(w.sys.openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
      if (!there && errno == ENOENT) {
        if (w.sys.renameat2(dir, g.tempname.c_str(), dir, name.c_str(), 0) == 0) break;
        err = errno;
      } else if (there || errno == ELOOP) {
        if (counter < mostkept) continue;
      }
    }
    g.why = errnoline("naming the generation " + path, err);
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
    if (!g.temp.held()) {
      dropgeneration(w);
      out.historywhy = g.why;
      return;
    }
    const std::vector<generation>& had = g.had;
    std::string name;
    if (!namegeneration(w, had, name)) {
      dropgeneration(w);
      out.historywhy = g.why;
      return;
    }
    out.generation = std::string(historyname) + "/" + name;
    // The new one and the newest keep - 1 of those before it stay.
    for (std::size_t k = static_cast<std::size_t>(w.h.keep) - 1; k < had.size(); ++k)
      if (w.sys.unlinkat(g.dirfd.get(), had[k].name.c_str(), 0) != 0 && errno != ENOENT && out.historywhy.empty())
        out.historywhy = failedcall("removing the older generation ", had[k].path);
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
