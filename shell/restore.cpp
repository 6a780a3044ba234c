// --restore: the list takes the order of its backup (or, --restore fareas
// N, of its generation N), through the editor's load and save, so that
// the list as it stands becomes the backup and the newest generation, and
// a second restore undoes the first.
//
// Each of the backup's records finds the list's record it was, by its
// bytes and then by its name and group (areafiles/backupmatch.h), as the
// backup is read in blocks. The list's records are those of the load; the
// save writes them as the list file holds them then, so fields the host
// changed since the save are kept.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/history.h"
#include "areafiles/ownedfd.h"
#include "console/cp437.h"
#include "areafiles/backupmatch.h"
#include "shell/modes.h"
#include "shell/ordertext.h"
#include "shell/reports.h"

namespace plintago {

// The pieces in which the backup is read: whole records.
static constexpr std::size_t recordsperread = 160;

static ending cannotrestore(const host& h, seltype sel, const std::string& why) {
  return saying(1, syspaths(h, "plintago: cannot restore " + h.shown(layoutof(sel).listname) + ": " + why));
}

// A file that cannot be a backup of list, by its size alone (size bytes,
// of which the last trailing make no whole record), or "": one of more
// areas than a list may hold is never read; one that ends in a part of a
// record and holds another number of records than the list is one cut
// short (a copy or a disk that failed), whose records the list would not
// find, which the words say instead.
static std::string notabackup(const arealist& list, off_t size, const std::string& from) {
  const std::size_t recsize = list.layout().recsize;
  const std::size_t records = static_cast<std::size_t>(size) / recsize, trailing = static_cast<std::size_t>(size) % recsize;
  if (records > static_cast<std::size_t>(maxareas))
    return from + " is not a backup of this list: it holds " + std::to_string(records) + " areas, a list at most " +
           std::to_string(maxareas);
  if (trailing > 0 && trailing != list.trailing() && records != list.areacount())
    return from + " is not a backup of this list: " + std::to_string(trailing) +
           (trailing == 1 ? " byte" : " bytes") + " past its last whole record";
  return "";
}

// Reads the backup of list sel through the match m, block by block: found
// in any case of its name, a regular file only, for reading only; or, with
// n above 0, the list's generation n. Up to one byte more than its size is
// read, so that a file that grew since shows a size of its own. from gets
// the name of the file read, as the lines show it.
static std::optional<ending> readbackup(const host& h, const arealist& list, int n, backupmatch& m,
                                        std::string& from) {
  const seltype sel = list.sel;
  std::string path = h.shown(layoutof(sel).backupname);
  std::string why;
  int err = 0;
  ownedfd fd = n > 0 ? opengeneration(h, sel, n, path, why, err) : openforreading(h, sel, true, why, err);
  if (!fd && n > 0) return cannotrestore(h, sel, why);
  from = n > 0 ? path : std::string(layoutof(sel).backupname);
  if (!fd && err == ENOENT) return cannotrestore(h, sel, "there is no backup " + path);
  if (!fd && (err == EINVAL || err == EISDIR)) return cannotrestore(h, sel, "the backup " + path + " is not a regular file");
  if (!fd) return cannotrestore(h, sel, "cannot open the backup " + path + ": " + std::strerror(err));
  struct stat st;
  if (fstat(fd.get(), &st) != 0)
    return cannotrestore(h, sel, "cannot read the backup " + path + ": " + std::strerror(errno));
  // The size first: an enormous file is never read.
  if (std::string wrong = notabackup(list, st.st_size, from); !wrong.empty()) return cannotrestore(h, sel, wrong);
  const std::size_t recsize = list.layout().recsize;
  const std::size_t most = static_cast<std::size_t>(st.st_size) + 1;
  std::vector<char> block(recordsperread * recsize);
  std::size_t got = 0;
  while (got < most) {
    const std::size_t want = std::min(block.size(), most - got);
    const long read = readupto(fd.get(), block.data(), want, static_cast<off_t>(got));
    if (read < 0) return cannotrestore(h, sel, "cannot read the backup " + path + ": " + std::strerror(errno));
    const std::size_t took = static_cast<std::size_t>(read);
    got += took;
    // Whole records go to the match; a trailing part, shorter than one
    // record, only ends the file.
    m.feed(block.data(), took / recsize);
    if (took < want || took % recsize != 0) break;
  }
  // A file that changed while it was read is judged as it was read.
  if (std::string wrong = notabackup(list, static_cast<off_t>(got), from); !wrong.empty())
    return cannotrestore(h, sel, wrong);
  return std::nullopt;
}

static std::string howmany(std::size_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

// One area of one side that the other does not hold, for the message.
struct areanamed {
  std::size_t pos;
  std::string_view name, group;
};

// Up to five areas of one side that the other does not hold, for the
// message: their positions, names and groups.
static std::string someareas(const std::vector<areanamed>& areas) {
  const bool utf8 = utf8locale();
  std::string text;
  for (std::size_t k = 0; k < areas.size() && k < 5; ++k) {
    std::string group, name;
    appendgroup(group, areas[k].group, utf8);
    appendname(name, areas[k].name, utf8);
    text += (k ? ", " : ": ") + std::to_string(areas[k].pos) + " \"" + name + "\" (" +
            (group.empty() ? std::string("no group") : "group " + group) + ")";
  }
  if (areas.size() > 5) text += ", ...";
  return text;
}

// The two files do not hold the same areas: nothing is written.
static ending notthesame(const arealist& list, const backupmatch& m, const std::string& from) {
  const listlayout& l = list.layout();
  std::vector<areanamed> inlist, inbackup;
  for (std::size_t i : m.onlylist()) {
    const char* rec = m.listrec(i);
    inlist.push_back({i, recordname(l, rec), recordgroup(l, rec)});
  }
  for (const backupmatch::leftrecord& r : m.onlybackup()) inbackup.push_back({r.backuppos, m.nameof(r), m.groupof(r)});
  return {.code = 1,
          .lines = {"plintago: " + from + " and " + l.listname +
                        " do not hold the same areas, so the host has added or removed areas since the save; "
                        "nothing written",
                    "plintago: " + howmany(inlist.size()) + " only in " + l.listname + someareas(inlist),
                    "plintago: " + howmany(inbackup.size()) + " only in " + from + someareas(inbackup)}};
}

static ending restoring(host& h, const arguments& a) {
  arealist list;
  if (std::optional<ending> failed = loadheadless(h, a, list)) return *failed;
  backupmatch m(list);
  std::string from;
  if (std::optional<ending> failed = readbackup(h, list, a.generation, m, from)) return *failed;
  m.finish();
  if (!m.onlybackup().empty() || m.backed() != list.areacount()) return notthesame(list, m, from);
  // Position j takes the area that backup record j was.
  list.reorder(m.taken());
  const std::string source = a.generation > 0 ? "generation " + std::to_string(a.generation) : "";
  return saveheadless(h, list, a, true, source);
}

std::size_t areasmovedfrom(const arealist& list, std::string_view records) {
  backupmatch m(list);
  m.feed(records.data(), records.size() / list.layout().recsize);
  m.finish();
  // Backup record j was list position taken()[j - 1]: the records that
  // keep their relative order stayed, the rest (those that match no area
  // among them) moved.
  return m.backed() - longestrising(m.taken());
}

ending restoreareas(host& h, const arguments& a) {
  return inphase(headlessphase(h, a), [&] { return restoring(h, a); });
}

}  // namespace plintago
