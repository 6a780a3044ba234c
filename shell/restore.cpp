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

// Reads the backup of list sel whole into bytes: found in any case of its
// name, a regular file only, for reading only; or, with n above 0, the
// list's generation n. Up to one byte more than its size is read, so that
// a file that grew since shows a size of its own. from gets the name of
// the file read, as the lines show it.
static std::optional<ending> readbackup(const host& h, const arealist& list, int n, std::string& bytes,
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
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  long got = readupto(fd.get(), bytes.data(), bytes.size(), 0);
  if (got < 0) return cannotrestore(h, sel, "cannot read the backup " + path + ": " + std::strerror(errno));
  bytes.resize(static_cast<std::size_t>(got));
  // A file that changed while it was read is judged as it was read.
  if (std::string wrong = notabackup(list, got, from); !wrong.empty()) return cannotrestore(h, sel, wrong);
  return std::nullopt;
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

// The keys of the two matches: a hash of a record's bytes, and of its
// name and group. Equal keys only propose a match; the bytes decide.
static uint64_t hashbytes(std::string_view bytes, uint64_t h = 0x9E3779B97F4A7C15u) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  for (; at < bytes.size(); ++at) h = (h ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3u;
  return h ^ bytes.size();
}
static uint64_t bytekey(const listlayout& l, const char* rec) { return hashbytes(std::string_view(rec, l.recsize)); }
static uint64_t namekey(const listlayout& l, const char* rec) {
  return hashbytes(recordgroup(l, rec), hashbytes(recordname(l, rec)) ^ 0xFF);
}
static bool samebytes(const listlayout& l, const char* a, const char* b) { return std::memcmp(a, b, l.recsize) == 0; }
static bool samenames(const listlayout& l, const char* a, const char* b) {
  return recordname(l, a) == recordname(l, b) && recordgroup(l, a) == recordgroup(l, b);
}

// One match over flat arrays: the list positions not yet found, sorted
// by key and then by position, so that among the list records that match
// a backup record the first remaining one is taken, and backup records in
// their order take them in theirs. cursor[k] passes over the entries of a
// key already taken, so that many equal records cost no more than few.
template <typename keyfn, typename samefn>
static void matchby(restorework& w, keyfn key, samefn same) {
  const listlayout& l = w.list.layout();
  struct entry {
    uint64_t key;
    std::size_t pos;
  };
  std::vector<entry> bykey;
  bykey.reserve(w.list.areacount());
  for (std::size_t i = 1; i <= w.list.areacount(); ++i)
    if (!w.used[i]) bykey.push_back({key(l, w.listrec(i)), i});
  std::sort(bykey.begin(), bykey.end(),
            [](const entry& a, const entry& b) { return a.key != b.key ? a.key < b.key : a.pos < b.pos; });
  std::vector<std::size_t> cursor(bykey.size());
  for (std::size_t k = 0; k < bykey.size(); ++k) cursor[k] = k;
  for (std::size_t j = 1; j <= w.backed; ++j) {
    if (w.taken[j] != 0) continue;
    const char* rec = w.backuprec(j);
    const uint64_t k = key(l, rec);
    auto first = std::lower_bound(bykey.begin(), bykey.end(), k,
                                  [](const entry& e, uint64_t v) { return e.key < v; });
    if (first == bykey.end() || first->key != k) continue;
    const std::size_t run = static_cast<std::size_t>(first - bykey.begin());
    while (cursor[run] < bykey.size() && bykey[cursor[run]].key == k && w.used[bykey[cursor[run]].pos]) ++cursor[run];
    for (std::size_t at = cursor[run]; at < bykey.size() && bykey[at].key == k; ++at) {
      const std::size_t pos = bykey[at].pos;
      if (w.used[pos] || !same(l, w.listrec(pos), rec)) continue;
      w.taken[j] = pos;
      w.used[pos] = true;
      break;
    }
  }
}

// The first match: each backup record takes a list record with the very
// same bytes.
static void matchbytes(restorework& w) { matchby(w, bytekey, samebytes); }

// The second match, by name and group, for the records the first left;
// the backup records that find none go into onlybackup.
static void matchnames(restorework& w, std::vector<std::size_t>& onlybackup) {
  matchby(w, namekey, samenames);
  for (std::size_t j = 1; j <= w.backed; ++j)
    if (w.taken[j] == 0) onlybackup.push_back(j);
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
  if (std::optional<ending> failed = readbackup(h, list, a.generation, w.backup, w.from)) return *failed;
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
