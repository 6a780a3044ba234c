// --check: what a sysop should know of the host's lists, for a cron job
// (plintago --check || mail sysop). Each list: its areas and size on
// stdout; on stderr, one line each, what is wrong: a list that cannot be
// read or written, a trailing part, more areas than a list may hold, names
// that are not legible text, a backup or a generation that is not a
// reorder of its list, a history that cannot be used; and for the host,
// leftovers or the mark of a save that died. 0 when all is well, 1 when
// something is wrong.
//
// It changes nothing: every file is opened for reading only, what dead
// saves left is only looked at (recoverhost with look), and the host's
// lock is asked for without waiting, so that a save at work is said
// rather than waited for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/backupmatch.h"
#include "areafiles/history.h"
#include "areafiles/hostlock.h"
#include "areafiles/ownedfd.h"
#include "areafiles/recovery.h"
#include "console/fatal.h"
#include "shell/modes.h"
#include "shell/reports.h"

namespace plintago {

// What the check found: the lines of the state, and those of the faults.
struct checkreport {
  std::string out;                 // stdout: the state, a line each
  std::vector<std::string> faults; // stderr: what is wrong, a line each
  void state(const std::string& line) { out += line + "\n"; }
  void fault(const std::string& line) { faults.push_back("plintago: " + line); }
};

static std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the open file fd whole into bytes, up to most bytes and one more;
// false with errno set when it cannot (EFBIG: larger than most).
static bool readall(int fd, std::size_t most, filebytes& bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  if (size > most) {
    errno = EFBIG;
    return false;
  }
  bytes.makeroom(size + 1);
  const long got = readupto(fd, bytes.data(), size + 1, 0);
  if (got < 0) return false;
  bytes.cut(static_cast<std::size_t>(got));
  return true;
}

// The positions (from 1) of the areas of list whose names are not legible
// text: a length byte that reaches past the name's field, or control
// codes, which the host's own screens show as no letter.
static std::vector<std::size_t> illegiblenames(const arealist& list) {
  const listlayout& l = list.layout();
  const std::size_t room = l.groupoffset - l.nameoffset - 1;
  std::vector<std::size_t> found;
  for (std::size_t pos = 1; pos <= list.areas.size(); ++pos) {
    const char* rec = list.record(static_cast<uint16_t>(pos));
    const std::size_t len = static_cast<unsigned char>(rec[l.nameoffset]);
    bool bad = len > room;
    for (char ch : recordname(l, rec).substr(0, room))
      bad = bad || static_cast<unsigned char>(ch) < 32 || ch == 127;
    if (bad) found.push_back(pos);
  }
  return found;
}

// "5, 17, 230" and ", ..." behind five.
static std::string somepositions(const std::vector<std::size_t>& positions) {
  std::string text;
  for (std::size_t k = 0; k < positions.size() && k < 5; ++k) text += (k ? ", " : "") + std::to_string(positions[k]);
  return text + (positions.size() > 5 ? ", ..." : "");
}

// How the records of another file of the list (its backup, a generation)
// differ from the list's areas as a restore would match them: "" when
// they are a reorder of them, else the words. moved gets the areas a
// restore of them would move.
static std::string notareorder(const arealist& list, std::string_view other, std::size_t& moved) {
  const listlayout& l = list.layout();
  backupmatch m(list);
  m.feed(other.data(), other.size() / l.recsize);
  m.finish();
  // Counted as the line after a save counts them: those a restore moves.
  moved = m.backed() - longestrising(m.taken());
  if (m.onlybackup().empty() && m.backed() == list.areacount()) return "";
  return count(m.onlylist().size(), "area", "areas") + " only in " + l.listname + ", " +
         count(m.onlybackup().size(), "area", "areas") + " only in it";
}

// The list of sel, read for reading only, into list; false when it cannot
// be checked further (it cannot be read, or holds too many areas).
static bool checklist(const host& h, seltype sel, arealist& list, checkreport& r) {
  const listlayout& l = layoutof(sel);
  const std::string name = l.listname;
  std::string why;
  int err = 0;
  ownedfd fd = openforreading(h, sel, false, why, err);
  struct stat st;
  if (fd && fstat(fd.get(), &st) != 0) {
    why = "cannot read " + h.shown(name) + ": " + std::strerror(errno);
    fd.reset();
  }
  if (!fd) {
    r.fault(syspaths(h, why));
    return false;
  }
  // The size first: a list of more areas than a list may hold is not read.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const std::size_t records = size / l.recsize, trailing = size % l.recsize;
  r.state(name + ": " + count(records, "area", "areas") + ", " + count(size, "byte", "bytes"));
  if (trailing > 0)
    r.fault(name + " ends in " + count(trailing, "byte that makes", "bytes that make") +
            " no whole record (a trailing part); a save keeps it in " + l.backupname + ", not in the new " + name);
  if (records > static_cast<std::size_t>(maxareas)) {
    r.fault(name + " holds " + std::to_string(records) + " areas, more than the " + std::to_string(maxareas) +
            " plintago can move; it cannot be loaded");
    return false;
  }
  const bool read = readall(fd.get(), static_cast<std::size_t>(maxareas + 1) * l.recsize, list.bytes);
  if (!read || list.bytes.size() != size) {
    r.fault(syspaths(h, "cannot read " + h.shown(name) + ": " +
                            (read ? std::string("it changed while it was read") : std::strerror(errno))));
    return false;
  }
  // A list the host cannot have the user save: the list, or the
  // directory in which a save makes its files.
  const std::string path = h.file(name);
  if (access(path.c_str(), W_OK) != 0)
    r.fault(name + " cannot be written by this user: " + std::strerror(errno) + "; a save needs to write it");
  list.sel = sel;
  list.areas.reserve(records);
  for (std::size_t i = 1; i <= records; ++i) {
    const uint16_t recno = static_cast<uint16_t>(i);
    list.areas.push_back(entryof(l, list.record(recno), recno));
  }
  const std::vector<std::size_t> illegible = illegiblenames(list);
  if (!illegible.empty())
    r.fault(name + ": " + count(illegible.size(), "area whose name is", "areas whose names are") +
            " not legible text (control codes, or a length past the field): " + somepositions(illegible));
  return true;
}

// The backup of list: absent is no fault; one that is not a reorder of
// the list is, since --restore would refuse it.
static void checkbackup(const host& h, const arealist& list, checkreport& r) {
  const listlayout& l = list.layout();
  std::string why;
  int err = 0;
  ownedfd fd = openforreading(h, list.sel, true, why, err);
  if (!fd && err == ENOENT) {
    r.state(std::string(l.backupname) + ": none yet (a save makes it)");
    return;
  }
  filebytes bytes;
  const std::size_t most = static_cast<std::size_t>(maxareas + 1) * l.recsize;
  if (fd && !readall(fd.get(), most, bytes)) {
    why = (errno == EFBIG ? "the backup " + h.shown(l.backupname) + " holds more areas than a list may"
                          : "cannot read the backup " + h.shown(l.backupname) + ": " + std::strerror(errno));
    fd.reset();
  }
  if (!fd) {
    r.fault(syspaths(h, why));
    return;
  }
  std::size_t moved = 0;
  const std::string differs = notareorder(list, bytes.view(), moved);
  if (!differs.empty()) {
    r.fault(std::string(l.backupname) + " is not a reorder of " + l.listname + " (" + differs +
            "); plintago --restore " + l.word + " would refuse it");
    return;
  }
  r.state(std::string(l.backupname) + ": a reorder of " + l.listname + "; a restore would move " +
          count(moved, "area", "areas"));
}

// The generations of list in the history.
static void checkhistory(const host& h, const arealist& list, checkreport& r) {
  const listlayout& l = list.layout();
  int err = 0;
  const std::vector<generation> all = generationsof(h, list.sel, err);
  if (err != 0) {
    r.fault(historyunreadable(historypath(h), err) + "; --history and --restore " + l.word + " N cannot use it");
    return;
  }
  std::size_t good = 0;
  for (std::size_t n = 1; n <= all.size(); ++n) {
    const generation& g = all[n - 1];
    const std::string shown = std::string(historyname) + "/" + g.name;
    filebytes bytes;
    ownedfd fd = openfound(h, g);
    struct stat st;
    if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
      errno = fd && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      fd.reset();
    }
    const std::size_t most = static_cast<std::size_t>(maxareas + 1) * l.recsize;
    if (!fd || !readall(fd.get(), most, bytes)) {
      r.fault("cannot read generation " + std::to_string(n) + " " + shown + ": " + std::strerror(errno));
      continue;
    }
    std::size_t moved = 0;
    const std::string differs = notareorder(list, bytes.view(), moved);
    if (!differs.empty()) {
      r.fault("generation " + std::to_string(n) + " " + shown + " is not a reorder of " + l.listname + " (" + differs +
              "); plintago --restore " + l.word + " " + std::to_string(n) + " would refuse it");
      continue;
    }
    ++good;
  }
  if (!all.empty())
    r.state(std::string(historyname) + ": " + count(all.size(), "generation", "generations") + " of " + l.listname +
            (good == all.size() ? ", each a reorder of it" : ""));
}

// What dead saves left, and the history's own leftovers, as the next load
// would put them right.
static void checkleftovers(const host& h, checkreport& r) {
  // The host's lock, asked for without waiting: a save at work holds it.
  // Held, it tells that every name a save left is a dead save's.
  host now = h;
  now.lockwait = 0;
  hostlock lock;
  pid_t holder = 0;
  if (!lockhost(now, realsystem, lock, holder, true)) {
    if (errno == EWOULDBLOCK) {
      r.fault(lockedwords(holder) + " now; what dead saves left is not checked");
      return;
    }
    r.fault("cannot lock the host directory " + h.dir + ": " + std::strerror(errno) +
            "; what dead saves left is not checked");
    return;
  }
  const recovery found = recoverhost(h, lock.held, true);
  for (seltype sel : {fareas, mareas}) {
    const listlayout& l = layoutof(sel);
    if (found.putback[sel])
      r.fault("a save of " + std::string(l.listname) + " died while rewriting it in place (its mark is there); the next " +
              "run puts the list back from " + l.backupname);
    if (!found.markleft[sel].empty()) r.fault(std::string(l.listname) + ": " + markleftwords(h, sel, found));
    if (found.olderback[sel])
      r.fault("a save of " + std::string(l.listname) + " died before replacing it; the next run gives the older " +
              l.backupname + " its name again");
  }
  std::size_t leftovers = static_cast<std::size_t>(found.removed);
  // The history as the saves open it: never through a symbolic link.
  ownedfd history = openhistory(h);
  if (DIR* d = history ? fdopendir(history.get()) : nullptr) {
    history.release();
    while (dirent* e = readdir(d))
      if (deadleftover(e->d_name, getpid(), lock.held)) ++leftovers;
    closedir(d);
  }
  if (leftovers > 0)
    r.fault(count(leftovers, "file", "files") + " left by saves that died; the next run of the editor, --order or " +
            "--restore removes them");
}

static ending checking(const host& h, const arguments& a) {
  checkreport r;
  struct stat st;
  if (stat(h.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return saying(1, "plintago: " + h.dir + ", the directory CONCORD names, " +
                         (stat(h.dir.c_str(), &st) != 0 ? std::string("does not exist") : "is not a directory"));
  for (seltype sel : {fareas, mareas}) {
    if (!a.bothlists && sel != a.sel) continue;
    arealist list;
    if (!checklist(h, sel, list, r)) continue;
    checkbackup(h, list, r);
    checkhistory(h, list, r);
  }
  if (access(h.dir.c_str(), W_OK | X_OK) != 0)
    r.fault("the host directory " + h.dir + " cannot be written by this user: " + std::strerror(errno) +
            "; a save makes its files there");
  checkleftovers(h, r);
  return {.code = r.faults.empty() ? 0 : 1, .out = r.out, .lines = r.faults};
}

ending checkhost(const host& h, const arguments& a) {
  return inphase("checking " + h.dir, [&] { return checking(h, a); });
}

}  // namespace plintago
