// --restore: the list takes the order of its backup (or, --restore fareas
// N, of its generation N), through the editor's load and save, so that
// the list as it stands becomes the backup and the newest generation, and
// a second restore undoes the first.
//
// Each of the backup's records finds the list's record it was: first one
// with the very same bytes (a record the host has not touched since the
// save finds itself, so two areas of the same name and group never trade
// places), then, for the rest, the k-th remaining list record of the same
// name and group takes the place of the k-th remaining backup record of
// that name and group. The list's records are those of the load; the save
// writes them as the list file holds them then, so fields the host changed
// since the save are kept.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/history.h"
#include "areafiles/ownedfd.h"
#include "console/cp437.h"
#include "shell/shell.h"

namespace plintago {

namespace {

// The two files the restore matches: the list as loaded and its backup.
struct restorework {
  const arealist& list;              // the list as loaded
  std::string backup{};              // the backup file (or the generation restored), whole
  std::string from{};                // its name as the lines show it: "FAREAS.BAK",
                                     // "plintago-history/FAREAS.20261225T101500Z.DAT"
  std::size_t backed = 0;            // the backup's whole records
  std::vector<std::size_t> taken{};  // by backup record (from 1): the list position it was, 0 while unknown
  std::vector<bool> used{};          // by list position (from 1): the record was found

  const char* listrec(std::size_t pos) const { return list.record(list.area(static_cast<int>(pos)).recno); }
  const char* backuprec(std::size_t pos) const { return backup.data() + (pos - 1) * list.layout().recsize; }
};

}  // namespace

static ending cannotrestore(const host& h, seltype sel, const std::string& why) {
  return saying(1, "plintago: cannot restore " + h.shown(layoutof(sel).listname) + ": " + why);
}

// Reads the backup of list sel whole into bytes: found in any case of its
// name, a regular file only, for reading only; or, with n above 0, the
// list's generation n. Up to one byte more than its size is read, so that
// a file that grew since shows a size of its own. from gets the name of
// the file read, as the lines show it.
static std::optional<ending> readbackup(const host& h, seltype sel, int n, std::string& bytes, std::string& from) {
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
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  long got = readupto(fd.get(), bytes.data(), bytes.size(), 0);
  if (got < 0) return cannotrestore(h, sel, "cannot read the backup " + path + ": " + std::strerror(errno));
  bytes.resize(static_cast<std::size_t>(got));
  return std::nullopt;
}

// The name and group of a record, the key of the second match.
static std::string namegroup(const listlayout& l, const char* rec) {
  std::string key(recordname(l, rec));
  key += '\0';
  key += recordgroup(l, rec);
  return key;
}

// Up to five areas of one side that the other does not hold, for the
// message: their positions, names and groups.
static std::string someareas(const listlayout& l, const std::vector<const char*>& recs,
                             const std::vector<std::size_t>& positions) {
  const bool utf8 = utf8locale();
  std::string text;
  for (std::size_t k = 0; k < positions.size() && k < 5; ++k) {
    std::string group, name;
    appendgroup(group, recordgroup(l, recs[k]), utf8);
    appendname(name, recordname(l, recs[k]), utf8);
    text += (k ? ", " : ": ") + std::to_string(positions[k]) + " \"" + name + "\" (" +
            (group.empty() ? std::string("no group") : "group " + group) + ")";
  }
  if (positions.size() > 5) text += ", ...";
  return text;
}

static std::string howmany(std::size_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

// The first match: each backup record takes a list record with the very
// same bytes.
static void matchbytes(restorework& w) {
  const std::size_t size = w.list.layout().recsize;
  std::unordered_map<std::string_view, std::deque<std::size_t>> bybytes;
  for (std::size_t i = 1; i <= w.list.areacount(); ++i) bybytes[std::string_view(w.listrec(i), size)].push_back(i);
  for (std::size_t j = 1; j <= w.backed; ++j) {
    auto found = bybytes.find(std::string_view(w.backuprec(j), size));
    if (found == bybytes.end() || found->second.empty()) continue;
    w.taken[j] = found->second.front();
    found->second.pop_front();
    w.used[w.taken[j]] = true;
  }
}

// The second match, by name and group, for the records the first left;
// the backup records that find none go into onlybackup.
static void matchnames(restorework& w, std::vector<std::size_t>& onlybackup) {
  const listlayout& l = w.list.layout();
  std::unordered_map<std::string, std::deque<std::size_t>> bynames;
  for (std::size_t i = 1; i <= w.list.areacount(); ++i)
    if (!w.used[i]) bynames[namegroup(l, w.listrec(i))].push_back(i);
  for (std::size_t j = 1; j <= w.backed; ++j) {
    if (w.taken[j] != 0) continue;
    auto found = bynames.find(namegroup(l, w.backuprec(j)));
    if (found == bynames.end() || found->second.empty()) {
      onlybackup.push_back(j);
      continue;
    }
    w.taken[j] = found->second.front();
    found->second.pop_front();
    w.used[w.taken[j]] = true;
  }
}

// The two files do not hold the same areas: nothing is written.
static ending notthesame(const restorework& w, const std::vector<std::size_t>& onlylist,
                         const std::vector<std::size_t>& onlybackup) {
  const listlayout& l = w.list.layout();
  std::vector<const char*> inlist, inbackup;
  for (std::size_t i : onlylist) inlist.push_back(w.listrec(i));
  for (std::size_t j : onlybackup) inbackup.push_back(w.backuprec(j));
  return {.code = 1,
          .lines = {"plintago: " + w.from + " and " + l.listname +
                        " do not hold the same areas, so the host has added or removed areas since the save; "
                        "nothing written",
                    "plintago: " + howmany(onlylist.size()) + " only in " + l.listname + someareas(l, inlist, onlylist),
                    "plintago: " + howmany(onlybackup.size()) + " only in " + w.from +
                        someareas(l, inbackup, onlybackup)}};
}

ending restoreareas(host& h, const arguments& a) {
  arealist list;
  if (std::optional<ending> failed = loadheadless(h, a, list)) return *failed;
  restorework w{.list = list};
  if (std::optional<ending> failed = readbackup(h, a.sel, a.generation, w.backup, w.from)) return *failed;
  w.backed = w.backup.size() / list.layout().recsize;
  w.taken.assign(w.backed + 1, 0);
  w.used.assign(list.areacount() + 1u, false);
  matchbytes(w);
  std::vector<std::size_t> onlybackup, onlylist;
  matchnames(w, onlybackup);
  for (std::size_t i = 1; i <= list.areacount(); ++i)
    if (!w.used[i]) onlylist.push_back(i);
  if (!onlybackup.empty() || !onlylist.empty()) return notthesame(w, onlylist, onlybackup);
  // Position j takes the area that backup record j was.
  std::vector<arearec> areas;
  areas.reserve(w.backed);
  for (std::size_t j = 1; j <= w.backed; ++j) areas.push_back(list.area(static_cast<int>(w.taken[j])));
  list.areas = std::move(areas);
  const std::string source = a.generation > 0 ? "generation " + std::to_string(a.generation) + " (" + w.from + ")" : "";
  return saveheadless(h, list, a, true, source);
}

std::size_t areasinanotherplace(const arealist& list, std::string records) {
  restorework w{.list = list, .backup = std::move(records)};
  w.backed = w.backup.size() / list.layout().recsize;
  w.taken.assign(w.backed + 1, 0);
  w.used.assign(list.areacount() + 1u, false);
  matchbytes(w);
  std::vector<std::size_t> onlyrecords;
  matchnames(w, onlyrecords);
  std::size_t moved = 0;
  for (std::size_t j = 1; j <= w.backed; ++j) moved += w.taken[j] != j;
  return moved;
}

}  // namespace plintago
