// The recovery of what a dead save left (see recovery.h); the names it
// knows them by are areafiles/savenameformat.cpp.
#include "areafiles/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/fatal.h"

namespace plintago {

bool deadsave(pid_t pid, bool locked) {
  return locked || (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH);
}

namespace {

// A name a dead save left: where it is, what it is.
struct leftover {
  std::string path;     // as the system takes it
  seltype sel;
  savenamekind kind;
  bool handled = false; // put back under the backup name, or removed
  bool putback = false; // a mark whose list took the backup's bytes again
};

// The files of one recovery: the calls, a block to read through.
struct recoverwork {
  const host& h;
  const savesystem& sys;
  bool locked;  // the host's lock is held: every name of a save is a dead save's
  bool look;
  std::unique_ptr<char[]> block{};  // a block of a file read
  std::unique_ptr<char[]> other{};  // ... and one of the file it is compared with
  recovery r{};
  std::vector<leftover> found{};
  bool changed[2] = {};  // a name changed in the host directory, in the other directory
};

constexpr std::size_t blockbytes = std::size_t{1} << 20;

// The names of dead saves in dir; of the lists' new-list temporaries only
// when listonly.
void scan(recoverwork& w, const std::string& dir, bool listonly) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    seltype sel;
    savenamekind kind;
    pid_t pid;
    if (!parsesavename(e->d_name, sel, kind, pid) || (listonly && kind != newlisttemp) || !deadsave(pid, w.locked)) continue;
    w.found.push_back({dir + "/" + e->d_name, sel, kind, false});
  }
  closedir(d);
}

// The directory the list name of sel leads into, when it is a symbolic
// link into another directory; "" when not.
std::string linkeddir(const recoverwork& w, seltype sel) {
  const std::string list = w.h.file(layoutof(sel).listname);
  struct stat st;
  if (w.sys.lstat(list.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char* real = w.sys.realpath(list.c_str(), nullptr);
  if (!real) return "";
  const std::string dir = sysdirof(real);
  std::free(real);
  char* here = w.sys.realpath(w.h.dir.c_str(), nullptr);
  const bool same = here && dir == here;
  std::free(here);
  return same ? "" : dir;
}

// Reads the whole of a small file (a mark) into text, and its status into
// st; false with errno set when it cannot be read.
bool readsmall(recoverwork& w, const std::string& path, std::string& text, struct stat& st) {
  ownedfd fd(w.sys.open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd || w.sys.fstat(fd.get(), &st) != 0) return false;
  char buf[512];
  long got = readupto(fd.get(), buf, sizeof buf, 0, w.sys.pread);
  if (got < 0) return false;
  text.assign(buf, static_cast<std::size_t>(got));
  return true;
}

// The list file to of sel given the bytes of the backup from (size
// bytes) again: written over it from the start, cut to that size,
// flushed and closed. Fails the recovery (r.err, r.failed) when it
// cannot.
bool copyinto(recoverwork& w, seltype sel, int from, ownedfd& tofd, off_t size) {
  const int to = tofd.get();
  const listlayout& l = layoutof(sel);
  w.r.failed = "putting " + w.h.shown(l.backupname) + " back into " + w.h.shown(l.listname);
  for (off_t at = 0; at < size;) {
    const std::size_t n = std::min(static_cast<std::size_t>(size - at), blockbytes);
    long got = readupto(from, w.block.get(), n, at, w.sys.pread);
    if (got < 0) return w.r.err = errno, false;
    if (static_cast<std::size_t>(got) < n) return w.r.err = 100, false;
    if (int err = writeall(w.sys, to, w.block.get(), n)) return w.r.err = err, false;
    at += static_cast<off_t>(n);
  }
  if (w.sys.ftruncate(to, size) != 0 || !flushfile(w.sys, to) || !tofd.close(w.sys.close))
    return w.r.err = errno, false;
  w.r.failed.clear();
  return true;
}

// The words for a failed call, with its errno: "this user cannot read it
// (Permission denied)".
std::string witherrno(const char* words) {
  const int err = errno;
  return std::string(words) + " (" + std::strerror(err) + ")";
}

// Whether the user uid, who made a mark, may write the list of status
// list: its owner, root, or a member of its group where the group may
// write (the mark has the list's group then).
bool maywrite(uid_t uid, gid_t markgroup, const struct stat& list) {
  return uid == 0 || uid == list.st_uid || uid == geteuid() ||
         (markgroup == list.st_gid && (list.st_mode & S_IWGRP));
}

// The mark of a dead in-place save of sel. When the backup is not the file
// it names, the save had not begun to rewrite the list (the copy never
// took the backup name), and only the mark goes. When it is, the list
// takes the backup's bytes again, but only where the mark can be trusted
// and names the list's own file, opened without following a link;
// otherwise the mark is left with the list untouched, and why says so.
// False when the list could not be put back or the mark is left.
bool recovermark(recoverwork& w, leftover& mark) {
  const listlayout& l = layoutof(mark.sel);
  std::string text;
  inplacemarktext m;
  struct stat markst, bak;
  const auto leave = [&](std::string why) {
    mark.handled = true;
    w.r.markleft[mark.sel] = mark.path;
    w.r.markwhy[mark.sel] = std::move(why);
    return false;
  };
  if (!readsmall(w, mark.path, text, markst)) {
    if (errno == ENOENT) return mark.handled = true;
    return leave(witherrno("this user cannot read it"));
  }
  // A mark cut short while it was written came before the list changed.
  if (!parsemark(text, m)) return true;
  ownedfd from(w.sys.open(w.h.file(l.backupname).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!from || w.sys.fstat(from.get(), &bak) != 0 || !S_ISREG(bak.st_mode) || bak.st_dev != m.dev ||
      bak.st_ino != m.ino || bak.st_size != m.size)
    return true;
  ownedfd to(w.sys.open(w.h.file(l.listname).c_str(),
                        (w.look ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat list;
  if (!to && errno == ELOOP) return leave("the list name is now a symbolic link");
  if (!to || w.sys.fstat(to.get(), &list) != 0) return leave(witherrno("the list cannot be opened for writing"));
  if (!S_ISREG(list.st_mode) || list.st_dev != m.listdev || list.st_ino != m.listino)
    return leave("the list is no longer the file that save rewrote");
  if (!maywrite(markst.st_uid, markst.st_gid, list))
    return leave("it was made by user " + std::to_string(markst.st_uid) + ", who may not write the list");
  w.r.putback[mark.sel] = true;
  if (w.look) return true;
  if (!copyinto(w, mark.sel, from.get(), to, m.size)) return false;
  // The list holds the list as loaded again; the mark goes with the other
  // names (removerest), and one that cannot go is left and said.
  mark.putback = true;
  return true;
}

// Whether the files at a and b hold the same bytes (reading both when
// they are two files of one size).
bool samebytes(recoverwork& w, const std::string& a, const std::string& b) {
  ownedfd fa(w.sys.open(a.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  ownedfd fb(fa ? w.sys.open(b.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0) : -1);
  struct stat sa, sb;
  if (!fa || !fb || w.sys.fstat(fa.get(), &sa) != 0 || w.sys.fstat(fb.get(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  for (off_t at = 0; at < sa.st_size;) {
    long ga = readupto(fa.get(), w.block.get(), blockbytes, at, w.sys.pread);
    long gb = readupto(fb.get(), w.other.get(), blockbytes, at, w.sys.pread);
    if (ga <= 0 || gb < ga || std::memcmp(w.block.get(), w.other.get(), static_cast<std::size_t>(ga)) != 0) return false;
    at += ga;
  }
  return true;
}

// A save of sel cut short before its list was replaced leaves the list as
// loaded under both names, and the older backup under a temporary name
// alone: that one takes the backup name again. A copy cut short has its
// ".part" name and is never one of them; a whole copy or second name of
// the loaded file holds the list's bytes, and goes.
void putolderback(recoverwork& w, seltype sel) {
  const listlayout& l = layoutof(sel);
  const std::string list = w.h.file(l.listname), bak = w.h.file(l.backupname);
  bool checked = false, same = false;
  for (leftover& o : w.found) {
    if (o.handled || o.sel != sel || (o.kind != backuptemp && o.kind != oldertemp)) continue;
    if (!checked) {
      same = samebytes(w, list, bak);
      checked = true;
    }
    if (!same) return;
    struct stat st;
    if (w.sys.lstat(o.path.c_str(), &st) != 0) continue;
    if (!S_ISLNK(st.st_mode) && samebytes(w, o.path, list)) continue;
    w.r.olderback[sel] = true;
    if (w.look || w.sys.rename(o.path.c_str(), bak.c_str()) == 0) {
      o.handled = true;
      w.changed[0] = true;
    }
    return;
  }
}

// Every other name of a dead save goes.
void removerest(recoverwork& w) {
  for (leftover& o : w.found) {
    if (o.handled) continue;
    struct stat st;
    if (w.sys.lstat(o.path.c_str(), &st) != 0) continue;
    if (!w.look && w.sys.unlink(o.path.c_str()) != 0) {
      // A mark that stays would have the next run write the list once
      // more, over whatever a later save made of it: it is said.
      if (o.putback) {
        w.r.markleft[o.sel] = o.path;
        w.r.markwhy[o.sel] = witherrno("this user cannot remove it, though the list took the backup's bytes again");
      }
      continue;
    }
    o.handled = true;
    ++w.r.removed;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) w.r.freed += static_cast<unsigned long long>(st.st_blocks) * 512u;
    w.changed[sysdirof(o.path) == w.h.dir ? 0 : 1] = true;
  }
}


}  // namespace

recovery recoverhost(const host& h, bool locked, bool look, const savesystem& sys) {
  recoverwork w{.h = h, .sys = sys, .locked = locked, .look = look};
  scan(w, h.dir, false);
  std::string elsewhere[2];
  for (seltype sel : {fareas, mareas}) {
    elsewhere[sel] = linkeddir(w, sel);
    if (!elsewhere[sel].empty()) scan(w, elsewhere[sel], true);
  }
  if (w.found.empty()) return w.r;
  // What it writes is not cut short by a signal, and a file size limit
  // fails a write instead of ending the program.
  std::optional<signalhold> hold;
  if (!look) hold.emplace();
  w.block.reset(new char[blockbytes]);
  w.other.reset(new char[blockbytes]);
  // The marks first: a list rewritten in part is put back before anything
  // else looks at it. A list whose mark is left is not touched at all.
  // A signal that came meanwhile acts once the work is done.
  bool left[2] = {};
  for (leftover& o : w.found)
    if (o.kind == inplacemark && !recovermark(w, o)) {
      if (w.r.err != 0) {
        if (hold) hold->release();
        return w.r;
      }
      left[o.sel] = true;
    }
  for (seltype sel : {fareas, mareas})
    if (!left[sel]) putolderback(w, sel);
  removerest(w);
  if (!look && w.changed[0]) flushdirectory(sys, h.dir);
  if (!look && w.changed[1])
    for (const std::string& dir : elsewhere)
      if (!dir.empty()) flushdirectory(sys, dir);
  if (hold) hold->release();
  return w.r;
}

std::string markleftwords(const host& h, seltype sel, const recovery& r) {
  const listlayout& l = layoutof(sel);
  return "a save that rewrote it in place was cut short and left its mark " + r.markleft[sel] +
         ", which was not acted on: " + r.markwhy[sel] + ". The list may hold parts of two orders, so it is not " +
         "loaded. When " + h.shown(l.backupname) + " holds the list as it was, copy it over " + h.shown(l.listname) +
         " and remove the mark; or run plintago as a user who may read and remove the mark and write the list, " +
         "which puts the list back itself";
}

}  // namespace plintago
