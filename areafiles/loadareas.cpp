// Loading a list: the list file, found in any case, opened with the host's
// open mode (never created), read whole in one read into the list's bytes,
// and one area made from each whole record. A trailing part shorter than
// a record belongs to no area. Also the two fields of a record, the
// comparison of a file with the list as loaded, the read-only open of the
// listing, and the descriptors' close and read loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "areafiles/arealist.h"
#include "areafiles/hostlock.h"
#include "areafiles/recovery.h"

namespace plintago {

bool ownedfd::close(int (*closer)(int)) {
  if (fd_ < 0) return true;
  return closer(std::exchange(fd_, -1)) == 0 || errno == EINTR;
}

long readupto(int fd, char* buf, std::size_t n, off_t offset, ssize_t (*reader)(int, void*, std::size_t, off_t)) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = offset < 0 ? read(fd, buf + done, n - done)
                             : reader(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

arearec entryof(const listlayout& l, const char* rec, uint16_t recno) {
  arearec a;
  std::string_view name = recordname(l, rec);
  a.name.len = static_cast<uint8_t>(name.size() > 60 ? 60 : name.size());
  std::memcpy(a.name.ch, name.data(), a.name.len);
  std::string_view group = recordgroup(l, rec);
  std::memset(a.group, 0, sizeof a.group);
  std::memcpy(a.group, group.data(), group.size());
  a.recno = recno;
  return a;
}

// A name cut to 60 characters and a group to 3, padded with 0, as an
// entry holds them; compared without making the entries.
static std::string_view shownname(const listlayout& l, const char* rec) {
  std::string_view name = recordname(l, rec);
  return name.substr(0, sizeof(str60::ch));
}
static void showngroup(const listlayout& l, const char* rec, char (&group)[3]) {
  std::string_view g = recordgroup(l, rec);
  std::memset(group, 0, sizeof group);
  std::memcpy(group, g.data(), g.size());
}

struct timespec stampclock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

static bool sametime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sametimes(const struct stat& st, const filestamp& then, bool ctimetoo) {
  const struct timespec& m = then.mtime;
  const bool before = m.tv_sec < then.readat.tv_sec || (m.tv_sec == then.readat.tv_sec && m.tv_nsec < then.readat.tv_nsec);
  return then.size >= 0 && st.st_size == then.size && sametime(st.st_mtim, m) &&
         (!ctimetoo || sametime(st.st_ctim, then.ctime)) && m.tv_nsec % 1000000 != 0 && before;
}

bool recordshows(const listlayout& l, const char* rec, const arearec& a) {
  char group[3];
  showngroup(l, rec, group);
  return shownname(l, rec) == nameview(a) && std::memcmp(group, a.group, sizeof group) == 0;
}

static bool sameshown(const listlayout& l, const char* a, const char* b) {
  char ga[3], gb[3];
  showngroup(l, a, ga);
  showngroup(l, b, gb);
  return shownname(l, a) == shownname(l, b) && std::memcmp(ga, gb, sizeof ga) == 0;
}

bool sameentry(const arearec& a, const arearec& b) {
  return a.name.len == b.name.len && std::memcmp(a.name.ch, b.name.ch, a.name.len) == 0 &&
         std::memcmp(a.group, b.group, sizeof a.group) == 0;
}

std::string changedfrom(const arealist& list, std::string_view data, std::size_t at) {
  const listlayout& l = list.layout();
  const std::size_t whole = list.areas.size() * l.recsize;
  for (std::size_t k = 0; k + l.recsize <= data.size() && at + k < whole; k += l.recsize) {
    const std::size_t recno = (at + k) / l.recsize + 1;
    if (!sameshown(l, data.data() + k, list.record(static_cast<uint16_t>(recno))))
      return "its record " + std::to_string(recno) + " shows another name or group than at the load";
  }
  return "";
}

static std::string howmany(std::size_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

std::string countchanged(const arealist& list, std::size_t size) {
  const std::size_t now = size / list.layout().recsize;
  if (now == list.areas.size()) return "";
  return "it holds " + howmany(now) + ", " + std::to_string(list.areas.size()) +
         (list.areas.size() == 1 ? " was" : " were") + " loaded";
}

std::string trailingchanged(const arealist& list, std::size_t size) {
  if (size == list.bytes.size()) return "";
  const std::size_t now = size % list.layout().recsize, then = list.trailing();
  return std::to_string(now) + (now == 1 ? " byte follows" : " bytes follow") + " its last whole record, " +
         (then == 0 ? std::string("none") : std::to_string(then)) + " did at the load";
}

std::string changedfrom(const arealist& list, std::string_view data) {
  std::string why = countchanged(list, data.size());
  if (why.empty()) why = trailingchanged(list, data.size());
  return why.empty() ? changedfrom(list, data, 0) : why;
}

// Why a list could not be opened with the error err. A list that could be
// read but not opened for writing needs the hint, since the host's own
// programs open it so as well.
static std::string openreason(int err, const std::string& sys, int access) {
  if (err == ENOENT) {
    const std::size_t slash = sys.rfind('/');
    int count;
    std::string names = casematches(sysdirof(sys), slash == std::string::npos ? sys : sys.substr(slash + 1), count);
    if (count > 1)
      return "no file of exactly that name, and " + std::to_string(count) +
             " names match it ignoring case (" + names + ")";
  }
  std::string reason = std::strerror(err);
  if (access == O_RDWR && err != ENOENT && err != EISDIR) {
    ownedfd fd(open(sys.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd)
      reason += "; the list is opened for reading and writing, as the host does, so the host "
                "directory and its list files must be writable by this user";
  }
  return reason;
}

// Opens the list file of l in h with access (O_RDWR or O_RDONLY) as a load
// does: found in any case, a regular file only, its status in st. An
// owner of nothing, with r saying why, when it cannot.
static ownedfd openlist(const host& h, const listlayout& l, int access, struct stat& st, loadresult& r) {
  const std::string path = h.shown(l.listname);
  const std::string sys = h.file(l.listname);
  // Non-blocking so that a FIFO in the list file's place cannot hold the
  // program; it changes nothing for a regular file.
  ownedfd fd(open(sys.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    r.err = errno;
    r.result = loadresult::cannotload;
    r.why = "cannot load " + path + ": " + openreason(r.err, sys, access);
    return fd;
  }
  if (fstat(fd.get(), &st) != 0) {
    r.result = loadresult::readfailed;
    r.err = errno;
    r.what = "learning the size of " + path;
    return ownedfd();
  }
  if (!S_ISREG(st.st_mode)) {
    r.result = loadresult::cannotload;
    r.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    r.why = "cannot load " + path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return ownedfd();
  }
  return fd;
}

ownedfd openforreading(const host& h, seltype sel, bool backup, std::string& why, int& err) {
  const listlayout& l = layoutof(sel);
  err = 0;
  why.clear();
  if (!backup) {
    struct stat st;
    loadresult r;
    ownedfd fd = openlist(h, l, O_RDONLY, st, r);
    if (r.result == loadresult::readfailed) {
      err = r.err;
      why = "cannot load " + h.shown(l.listname) + ": " + std::strerror(r.err);
    } else if (!fd) {
      err = r.err;
      why = r.why;
    }
    return fd;
  }
  const std::string path = h.shown(l.backupname);
  ownedfd fd(open(h.file(l.backupname).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) {
    err = errno;
    why = !fd && err == ENOENT ? "there is no backup " + path + " (a save makes it)"
                               : "cannot read the backup " + path + ": " + std::strerror(err);
    return ownedfd();
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    why = "cannot read the backup " + path + ": not a regular file";
    return ownedfd();
  }
  return fd;
}

// A list that cannot be loaded holds nothing.
static loadresult emptied(arealist& list, loadresult r) {
  list.bytes.clear();
  list.areas.clear();
  return r;
}

// The open file fd of st_size bytes read whole into list.bytes, and the
// areas made from it. Memory that runs out meanwhile fails the load with
// 203, the report naming the load.
static loadresult readlist(ownedfd& fd, off_t size, const std::string& path, arealist& list) {
  const listlayout& l = list.layout();
  const std::size_t records = static_cast<std::size_t>(size) / l.recsize;
  loadresult r;
  try {
    list.bytes.makeroom(static_cast<std::size_t>(size));
    list.stamp = filestamp();
    list.stamp.readat = stampclock();
    long got = readupto(fd.get(), list.bytes.data(), list.bytes.size(), 0);
    if (got < 0 || static_cast<std::size_t>(got) < records * l.recsize) {
      r.result = loadresult::readfailed;
      r.err = got < 0 ? errno : 100;
      r.what = "reading " + path;
      return r;
    }
    list.bytes.cut(static_cast<std::size_t>(got));
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && st.st_size == got) {
      list.stamp.dev = st.st_dev;
      list.stamp.ino = st.st_ino;
      list.stamp.size = st.st_size;
      list.stamp.mtime = st.st_mtim;
      list.stamp.ctime = st.st_ctim;
    }
    list.areas.reserve(records);
    for (std::size_t i = 1; i <= records; ++i) {
      const uint16_t recno = static_cast<uint16_t>(i);
      list.areas.push_back(entryof(l, list.record(recno), recno));
    }
  } catch (const std::bad_alloc&) {
    // The entries made so far go first, so that the words have room.
    list.bytes.clear();
    list.areas = {};
    r.result = loadresult::readfailed;
    r.err = 203;
    r.what = "loading " + path;
  }
  return r;
}

// Why the list of l in h, opened as the file of st, is not to be edited
// at all, or "": it is a symbolic link to the backup's own file, so a
// save would put the new order under both names and keep the loaded one
// under neither.
static std::string reachedthroughbackup(const host& h, const listlayout& l, const struct stat& st) {
  struct stat named, bak;
  if (lstat(h.file(l.listname).c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return "";
  if (stat(h.file(l.backupname).c_str(), &bak) != 0 || bak.st_dev != st.st_dev || bak.st_ino != st.st_ino) return "";
  return "cannot load " + h.shown(l.listname) + ": it is a symbolic link to the file of " + h.shown(l.backupname) +
         ", so a save would make the new order the backup too";
}

loadresult loadareas(const host& h, seltype sel, arealist& list, bool lookonly) {
  list.sel = sel;
  const listlayout& l = layoutof(sel);
  const std::string path = h.shown(l.listname);
  loadresult r;
  struct stat st;
  ownedfd fd = openlist(h, l, h.openmode == readwrite && !lookonly ? O_RDWR : O_RDONLY, st, r);
  if (!fd) return emptied(list, r);
  // A save makes its new files beside the list: a directory in which this
  // user cannot create files would only let the work of the visit be lost.
  if (!lookonly && access(h.dir.c_str(), W_OK | X_OK) != 0) {
    int err = errno;
    r.result = loadresult::cannotload;
    r.why = "cannot create files in " + h.dir + ": " + std::strerror(err) +
            ", so a save could not be made; plintago --list shows the list";
    return emptied(list, r);
  }
  // The list is read with the host directory locked, so that no save is
  // at work on it meanwhile, and once what a dead save left is put right:
  // a list it rewrote in part gets the backup's records again first.
  hostlock lock;
  pid_t holder = 0;
  if (!lockhost(h, realsystem, lock, holder, lookonly) && errno == EWOULDBLOCK) {
    r.result = loadresult::cannotload;
    r.err = EWOULDBLOCK;
    r.why = "cannot load " + path + ": " + lockedwords(holder) + "; nothing was written";
    return emptied(list, r);
  }
  const recovery recovered = recoverhost(h, lock.held, lookonly);
  if (recovered.err != 0) {
    r.result = loadresult::readfailed;
    r.err = recovered.err;
    r.what = recovered.failed;
    r.recovered = recovered;
    return emptied(list, r);
  }
  // A list beside a mark that was left may hold parts of two orders.
  if (!recovered.markleft[sel].empty()) {
    r.result = loadresult::cannotload;
    r.why = "cannot load " + path + ": " + markleftwords(h, sel, recovered);
    r.recovered = recovered;
    return emptied(list, r);
  }
  r.recovered = recovered;
  if (recovered.anything() && fstat(fd.get(), &st) != 0) {
    r.result = loadresult::readfailed;
    r.err = errno;
    r.what = "learning the size of " + path;
    return emptied(list, r);
  }
  // Whatever an earlier save of this run left as the open mode, a list
  // that cannot be opened for writing is not edited: a save could not
  // keep it as it is.
  if (!lookonly && h.openmode == readonly) {
    ownedfd writable(open(h.file(l.listname).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!writable) {
      const int err = errno;
      r.result = loadresult::cannotload;
      r.err = err;
      r.why = "cannot load " + path + ": " + openreason(err, h.file(l.listname), O_RDWR);
      return emptied(list, r);
    }
  }
  r.why = reachedthroughbackup(h, l, st);
  if (!r.why.empty()) {
    r.result = loadresult::cannotload;
    r.err = ELOOP;
    return emptied(list, r);
  }
  // A longer list would lose its tail at the next save, so it is never
  // edited at all; the count comes from the size, nothing is read.
  const off_t records = st.st_size / static_cast<off_t>(l.recsize);
  if (records > maxareas) {
    const std::string count = std::to_string(records) + " areas, at most " + std::to_string(maxareas) + " can be moved";
    r.result = loadresult::cannotload;
    r.tail = " " + count + ".";
    r.why = "cannot load " + path + ": " + count;
    return emptied(list, r);
  }
  list.bytes.clear();
  list.areas.clear();
  r = readlist(fd, st.st_size, path, list);
  r.recovered = recovered;
  if (r.result != loadresult::loaded) return emptied(list, r);
  if (!fd.close()) {
    r.result = loadresult::readfailed;
    r.err = errno;
    r.what = "closing " + path;
    return emptied(list, r);
  }
  return r;
}

}  // namespace plintago
