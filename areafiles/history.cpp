// The generations of the lists as the rest of the program reads them:
// their directory and names, the generations as found, one opened for
// reading. The part a save plays in them is areafiles/savegeneration.cpp.
#include "areafiles/history.h"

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

#include "areafiles/recovery.h"
#include "areafiles/saveareas.h"
#include "areafiles/savework.h"
#include "console/fatal.h"

namespace plintago {

// ---- Names ----

std::string historypath(const host& h) { return (h.dir == "/" ? "" : h.dir) + "/" + historyname; }

// The list file's name up to its extension ("FAREAS"), and the extension
// (".DAT").
static std::string stemof(seltype sel) {
  const std::string name = layoutof(sel).listname;
  return name.substr(0, name.find('.'));
}
static std::string extensionof(seltype sel) {
  const std::string name = layoutof(sel).listname;
  return name.substr(name.find('.'));
}

std::string generationname(seltype sel, time_t when, int counter) {
  struct tm t {};
  gmtime_r(&when, &t);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &t);
  return stemof(sel) + "." + stamp + (counter > 1 ? "-" + std::to_string(counter) : "") + extensionof(sel);
}

// Reads a generation's name of list sel into g: false for any other name.
// A name is taken only when it is the very name generationname gives for
// its time and counter, so that each generation has one spelling.
static bool parsename(seltype sel, const std::string& name, generation& g) {
  const std::string stem = stemof(sel) + ".", ext = extensionof(sel);
  // "FAREAS." + "20261225T101500Z" + ["-2"] + ".DAT"
  if (name.size() < stem.size() + 16 + ext.size() || name.compare(0, stem.size(), stem) != 0) return false;
  struct tm t {};
  int counter = 1;
  char end[16] = "";
  const int n = std::sscanf(name.c_str() + stem.size(), "%4d%2d%2dT%2d%2d%2dZ-%6d%15s", &t.tm_year, &t.tm_mon,
                            &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &counter, end);
  if (n < 6 || t.tm_year < 1970) return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  g.when = timegm(&t);
  g.counter = n >= 7 ? counter : 1;
  if (g.counter < 1 || generationname(sel, g.when, g.counter) != name) return false;
  g.name = name;
  return true;
}

bool readhistory(int dirfd, const std::string& dir, seltype sel, std::vector<generation>& found,
                 std::vector<std::string>* others) {
  const int own = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  DIR* d = own < 0 ? nullptr : fdopendir(own);
  if (!d) {
    const int err = errno;
    if (own >= 0) close(own);
    errno = err;
    return false;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (e->d_type == DT_LNK ||
        (e->d_type == DT_UNKNOWN && fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
      continue;
    generation g;
    if (parsename(sel, e->d_name, g)) {
      g.path = dir + "/" + g.name;
      found.push_back(std::move(g));
    } else if (others) {
      others->push_back(e->d_name);
    }
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const generation& a, const generation& b) {
    return a.when != b.when ? a.when > b.when : a.counter > b.counter;
  });
  return true;
}

// A directory opened so and found a symbolic link fails with ELOOP.
static int nofollowerr(const std::string& dir) {
  const int err = errno;
  struct stat st;
  return err == ENOTDIR && lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ELOOP : err;
}

ownedfd openhistory(const host& h) {
  const std::string dir = historypath(h);
  ownedfd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) errno = nofollowerr(dir);
  return fd;
}

std::vector<generation> generationsof(const host& h, seltype sel, int& err) {
  err = 0;
  std::vector<generation> found;
  ownedfd dir = openhistory(h);
  if (!dir) {
    if (errno != ENOENT) err = errno;
    return found;
  }
  if (!readhistory(dir.get(), historypath(h), sel, found, nullptr)) err = errno;
  return found;
}

ownedfd openfound(const host& h, const generation& g) {
  ownedfd dir = openhistory(h);
  if (!dir) return dir;
  return ownedfd(openat(dir.get(), g.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// Why a history directory or a generation cannot be read, for err.
static std::string unreadable(int err) {
  return err == ELOOP ? "it is a symbolic link, which is not followed" : std::strerror(err);
}

std::string historyunreadable(const std::string& dir, int err) {
  return "cannot read the history " + dir + ": " + unreadable(err);
}

bool deadleftover(const std::string& name, pid_t self, bool locked) {
  seltype sel;
  savenamekind kind;
  pid_t pid;
  return parsesavename(name, sel, kind, pid) && kind == newlisttemp && pid != self && deadsave(pid, locked);
}

ownedfd opengeneration(const host& h, seltype sel, int n, std::string& shown, std::string& why, int& err) {
  const listlayout& l = layoutof(sel);
  const std::string dir = historypath(h);
  why.clear();
  std::vector<generation> all = generationsof(h, sel, err);
  if (err != 0) {
    why = historyunreadable(dir, err);
    return ownedfd();
  }
  if (n < 1 || static_cast<std::size_t>(n) > all.size()) {
    err = ENOENT;
    const std::size_t held = all.size();
    why = held == 0 ? "there is no generation of " + std::string(l.listname) + " in " + dir + " (a save makes one)"
                    : "there is no generation " + std::to_string(n) + " of " + l.listname + ": " + dir + " holds " +
                          std::to_string(held) + " (plintago --history " + l.word + " lists them)";
    return ownedfd();
  }
  const generation& g = all[static_cast<std::size_t>(n - 1)];
  shown = std::string(historyname) + "/" + g.name;
  return opengeneration(h, g, n, why, err);
}

ownedfd opengeneration(const host& h, const generation& g, int n, std::string& why, int& err) {
  why.clear();
  ownedfd fd = openfound(h, g);
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) {
    err = errno;
    why = "cannot read generation " + std::to_string(n) + " " + g.path + ": " + unreadable(err);
    return ownedfd();
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    why = "cannot read generation " + std::to_string(n) + " " + g.path + ": not a regular file";
    return ownedfd();
  }
  return fd;
}

}  // namespace plintago
