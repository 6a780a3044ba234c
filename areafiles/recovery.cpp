// The names of a save, the lock of the host directory, and the recovery
// of what a dead save left (see recovery.h).
#include "areafiles/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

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

// ---- The names ----

std::string savename(const std::string& stem, pid_t pid, int attempt, const char* ending) {
  return "." + stem + ".plintago-" + std::to_string(pid) + (attempt ? "-" + std::to_string(attempt) : "") + ending;
}

// Digits from at up to a character that is not one: their value, at moved
// behind them; false when there are none or too many.
static bool number(const std::string& s, std::size_t& at, long& value) {
  std::size_t start = at;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 10) value = value * 10 + (s[at++] - '0');
  return at > start && (at == s.size() || s[at] < '0' || s[at] > '9');
}

bool parsesavename(const std::string& name, seltype& sel, savenamekind& kind, pid_t& pid) {
  static const struct {
    const char* stem;
    seltype sel;
    savenamekind kind;
  } stems[] = {
      {".FAREAS.BAK.old.plintago-", fareas, oldertemp}, {".MAREAS.BAK.old.plintago-", mareas, oldertemp},
      {".FAREAS.BAK.plintago-", fareas, backuptemp},    {".MAREAS.BAK.plintago-", mareas, backuptemp},
      {".FAREAS.DAT.plintago-", fareas, newlisttemp},   {".MAREAS.DAT.plintago-", mareas, newlisttemp},
  };
  for (const auto& s : stems) {
    const std::size_t len = std::strlen(s.stem);
    if (name.compare(0, len, s.stem) != 0) continue;
    std::size_t at = len;
    long value;
    if (!number(name, at, value) || value <= 0) return false;
    long attempt;
    if (at < name.size() && name[at] == '-' && !number(name, ++at, attempt)) return false;
    const std::string ending = name.substr(at);
    if (ending == ".mark" && s.kind == newlisttemp) {
      kind = inplacemark;
    } else if (ending == ".part" && s.kind != newlisttemp) {
      kind = partcopy;
    } else if (ending == ".tmp") {
      kind = s.kind;
    } else {
      return false;
    }
    sel = s.sel;
    pid = static_cast<pid_t>(value);
    return true;
  }
  return false;
}

std::string marktext(const inplacemarktext& m) {
  return "plintago in-place save: the list as loaded is file " + std::to_string(static_cast<unsigned long long>(m.dev)) +
         ":" + std::to_string(static_cast<unsigned long long>(m.ino)) + " of " +
         std::to_string(static_cast<long long>(m.size)) + " bytes\n";
}

bool parsemark(const std::string& text, inplacemarktext& m) {
  unsigned long long dev = 0, ino = 0;
  long long size = -1;
  char end = 0;
  if (std::sscanf(text.c_str(), "plintago in-place save: the list as loaded is file %llu:%llu of %lld bytes%c", &dev,
                  &ino, &size, &end) != 4 ||
      end != '\n' || size < 0)
    return false;
  m.dev = static_cast<dev_t>(dev);
  m.ino = static_cast<ino_t>(ino);
  m.size = static_cast<off_t>(size);
  return true;
}

// ---- The lock ----

// The process that holds a lock on the file of st, as /proc/locks tells
// it; 0 where it does not.
static pid_t lockholder(const struct stat& st) {
  FILE* f = std::fopen("/proc/locks", "re");
  if (!f) return 0;
  char line[256];
  pid_t found = 0;
  while (!found && std::fgets(line, sizeof line, f)) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234 0 EOF"; a waiter's line
    // has "->" behind the number.
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    long pid = 0;
    char type[16], kind[16], mode[16];
    if (std::strstr(line, "->")) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", type, kind, mode, &pid, &major, &minor, &ino) == 7 &&
        ino == st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && pid > 0)
      found = static_cast<pid_t>(pid);
  }
  std::fclose(f);
  return found;
}

bool lockhost(const host& h, const savesystem& sys, ownedfd& lock, pid_t& holder) {
  holder = 0;
  lock = ownedfd(sys.open(h.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!lock) return false;
  // Another save in this directory takes a few milliseconds; one that
  // holds the lock for long is waited for ten seconds.
  struct timespec start, now, step = {0, 2000000};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (sys.flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // A file system that keeps no such locks (NFS refuses them on a
    // directory opened for reading) goes on without one.
    if (errno == ENOLCK || errno == EBADF || errno == EINVAL || errno == EOPNOTSUPP) {
      lock.reset();
      return true;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (now.tv_sec - start.tv_sec >= 10) {
      struct stat st;
      if (fstat(lock.get(), &st) == 0) holder = lockholder(st);
      errno = EWOULDBLOCK;
      return false;
    }
    nanosleep(&step, nullptr);
  }
  return true;
}

std::string lockedwords(pid_t holder) {
  return "another plintago" + (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string()) +
         " is saving this host";
}

// ---- Recovery ----

namespace {

// A name a dead save left: where it is, what it is.
struct leftover {
  std::string path;     // as the system takes it
  seltype sel;
  savenamekind kind;
  bool handled = false; // put back under the backup name, or removed
};

// The files of one recovery: the calls, a block to read through.
struct recoverwork {
  const host& h;
  const savesystem& sys;
  bool look;
  std::unique_ptr<char[]> block{};  // a block of a file read
  std::unique_ptr<char[]> other{};  // ... and one of the file it is compared with
  recovery r{};
  std::vector<leftover> found{};
  bool changed[2] = {};  // a name changed in the host directory, in the other directory
};

constexpr std::size_t blockbytes = std::size_t{1} << 20;

// A name of this very process is left alone: it cannot be a save of its
// own at this moment, but the save passes over it anyway (a later
// attempt's name), and the next run of another process removes it.
bool dead(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// The names of dead saves in dir; of the lists' new-list temporaries only
// when listonly.
void scan(recoverwork& w, const std::string& dir, bool listonly) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    seltype sel;
    savenamekind kind;
    pid_t pid;
    if (!parsesavename(e->d_name, sel, kind, pid) || (listonly && kind != newlisttemp) || !dead(pid)) continue;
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

// Reads the whole of a small file (a mark) into text; false when it
// cannot be read.
bool readsmall(recoverwork& w, const std::string& path, std::string& text) {
  ownedfd fd(w.sys.open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd) return false;
  char buf[512];
  long got = readupto(fd.get(), buf, sizeof buf, 0, w.sys.pread);
  if (got < 0) return false;
  text.assign(buf, static_cast<std::size_t>(got));
  return true;
}

// The list of sel given the bytes of the backup (size bytes) again:
// written over it from the start, cut to that size, flushed. Fails the
// recovery (r.err, r.failed) when it cannot.
bool copyinto(recoverwork& w, seltype sel, off_t size) {
  const listlayout& l = layoutof(sel);
  w.r.failed = "putting " + w.h.shown(l.backupname) + " back into " + w.h.shown(l.listname);
  ownedfd from(w.sys.open(w.h.file(l.backupname).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
  ownedfd to(from ? w.sys.open(w.h.file(l.listname).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0) : -1);
  if (!from || !to) return w.r.err = errno, false;
  for (off_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(size - at) < blockbytes ? static_cast<std::size_t>(size - at) : blockbytes;
    long got = readupto(from.get(), w.block.get(), n, at, w.sys.pread);
    if (got < 0) return w.r.err = errno, false;
    if (static_cast<std::size_t>(got) < n) return w.r.err = 100, false;
    for (std::size_t put = 0; put < n;) {
      ssize_t k = w.sys.write(to.get(), w.block.get() + put, n - put);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return w.r.err = k < 0 ? errno : 101, false;
      put += static_cast<std::size_t>(k);
    }
    at += static_cast<off_t>(n);
  }
  if (w.sys.ftruncate(to.get(), size) != 0) return w.r.err = errno, false;
  while (w.sys.fsync(to.get()) != 0)
    if (errno != EINTR) return w.r.err = errno, false;
  if (!to.close(w.sys.close)) return w.r.err = errno, false;
  w.r.failed.clear();
  return true;
}

// The mark of a dead in-place save of sel: when the backup is the file it
// names, the save had begun to rewrite the list, which takes the backup's
// bytes again; otherwise it had not (the copy never took the backup
// name), and only the mark goes. False when the list could not be put
// back: the mark then stays for the next run.
bool recovermark(recoverwork& w, leftover& mark) {
  const listlayout& l = layoutof(mark.sel);
  std::string text;
  inplacemarktext m;
  struct stat bak;
  const bool begun = readsmall(w, mark.path, text) && parsemark(text, m) &&
                     w.sys.lstat(w.h.file(l.backupname).c_str(), &bak) == 0 && S_ISREG(bak.st_mode) &&
                     bak.st_dev == m.dev && bak.st_ino == m.ino && bak.st_size == m.size;
  if (begun) {
    w.r.putback[mark.sel] = true;
    if (!w.look && !copyinto(w, mark.sel, m.size)) return false;
  }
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
    if (!w.look && w.sys.unlink(o.path.c_str()) != 0) continue;
    o.handled = true;
    ++w.r.removed;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) w.r.freed += static_cast<unsigned long long>(st.st_blocks) * 512u;
    w.changed[sysdirof(o.path) == w.h.dir ? 0 : 1] = true;
  }
}

void syncdir(recoverwork& w, const std::string& dir) {
  ownedfd fd(w.sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd) w.sys.fsync(fd.get());
}

}  // namespace

recovery recoverhost(const host& h, bool look, const savesystem& sys) {
  recoverwork w{.h = h, .sys = sys, .look = look};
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
  // else looks at it.
  // A signal that came meanwhile acts once the work is done.
  for (leftover& o : w.found)
    if (o.kind == inplacemark && !recovermark(w, o)) {
      if (hold) hold->release();
      return w.r;
    }
  for (seltype sel : {fareas, mareas}) putolderback(w, sel);
  removerest(w);
  if (!look && w.changed[0]) syncdir(w, h.dir);
  if (!look && w.changed[1])
    for (const std::string& dir : elsewhere)
      if (!dir.empty()) syncdir(w, dir);
  if (hold) hold->release();
  return w.r;
}

}  // namespace plintago
