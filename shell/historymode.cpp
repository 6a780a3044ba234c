// --history: the generations of a list on standard output, one line
// each, the newest first, tab-separated as --list is: the generation's
// number (1: the newest, the one --restore fareas 1 applies), the time of
// its save in ISO 8601 local time with the offset from UTC, the areas it
// holds, and how many of them stand in another place than in the list now,
// matched as --restore matches them (what --restore fareas N would move).
//
// Like --list it needs no terminal and writes no file: the list and the
// generations are opened for reading only.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/history.h"
#include "areafiles/ownedfd.h"
#include "console/fatal.h"
#include "shell/modes.h"
#include "shell/reports.h"

namespace plintago {

// A file read whole here holds at most the largest list and a trailing part.
static std::size_t mostbytes(const listlayout& l) { return static_cast<std::size_t>(maxareas + 1) * l.recsize; }

// Reads the open regular file fd whole into bytes. False, with errno set
// (EINVAL for a file that is not a regular one, EFBIG for one larger than
// any list), when it cannot.
static bool readwhole(int fd, const listlayout& l, filebytes& bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > mostbytes(l)) {
    errno = EFBIG;
    return false;
  }
  // One byte more than its size, so that a file that grew shows it.
  bytes.makeroom(static_cast<std::size_t>(st.st_size) + 1);
  const long got = readupto(fd, bytes.data(), bytes.size(), 0);
  if (got < 0) return false;
  bytes.cut(static_cast<std::size_t>(got));
  if (bytes.size() > mostbytes(l)) {
    errno = EFBIG;
    return false;
  }
  return true;
}

// The list as it stands now into list, for the count of areas in another
// place; false, with the line that says why into lines, when it cannot be
// read.
static bool readlistnow(const host& h, seltype sel, arealist& list, std::vector<std::string>& lines) {
  const listlayout& l = layoutof(sel);
  std::string why;
  int err = 0;
  ownedfd fd = openforreading(h, sel, false, why, err);
  if (fd && !readwhole(fd.get(), l, list.bytes)) {
    err = errno;
    why = "cannot read " + h.shown(l.listname) + ": " + std::strerror(err);
    fd.reset();
  }
  if (!fd) {
    lines.push_back("plintago: " + why + "; the areas in another place are not counted");
    return false;
  }
  const std::size_t records = list.bytes.size() / l.recsize;
  if (records > static_cast<std::size_t>(maxareas)) {
    lines.push_back("plintago: " + h.shown(l.listname) + " holds " + std::to_string(records) + " areas, more than " +
                    std::to_string(maxareas) + "; the areas in another place are not counted");
    return false;
  }
  list.sel = sel;
  list.areas.reserve(records);
  for (std::size_t i = 1; i <= records; ++i) {
    const uint16_t recno = static_cast<uint16_t>(i);
    list.areas.push_back(entryof(l, list.record(recno), recno));
  }
  return true;
}

// t as ISO 8601 in local time with the offset: "2026-12-25T11:15:00+01:00".
static std::string localiso(time_t t) {
  struct tm lt {};
  localtime_r(&t, &lt);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &lt);
  long offset = lt.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600 % 100, offset / 60 % 60);
  return std::string(text) + zone;
}

static ending history(const host& h, const arguments& a) {
  const listlayout& l = layoutof(a.sel);
  const std::string dir = historypath(h);
  int err = 0;
  const std::vector<generation> all = generationsof(h, a.sel, err);
  if (err != 0) return saying(1, "plintago: " + historyunreadable(dir, err));
  if (all.empty())
    return saying(0, "plintago: no generation of " + std::string(l.listname) + " in " + dir +
                         " yet; each save keeps the list as it was loaded there");
  ending e;
  arealist now;
  const bool havelist = readlistnow(h, a.sel, now, e.lines);
  for (std::size_t n = 1; n <= all.size(); ++n) {
    const generation& g = all[n - 1];
    std::string areas = "-", moved = "-";
    filebytes bytes;
    std::string why;
    int openerr = 0;
    ownedfd fd = opengeneration(h, g, static_cast<int>(n), why, openerr);
    if (fd && readwhole(fd.get(), l, bytes)) {
      areas = std::to_string(bytes.size() / l.recsize);
      if (havelist) moved = std::to_string(areasmovedfrom(now, bytes.view()));
    } else {
      if (fd) why = "cannot read generation " + std::to_string(n) + " " + g.path + ": " + std::strerror(errno);
      e.code = 1;
      e.lines.push_back("plintago: " + why);
    }
    e.out += std::to_string(n) + "\t" + localiso(g.when) + "\t" + areas + "\t" + moved + "\n";
  }
  return e;
}

ending historyareas(const host& h, const arguments& a) {
  return inphase("listing the history of " + h.shown(layoutof(a.sel).listname), [&] { return history(h, a); });
}

}  // namespace plintago
