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
//
// The backup is read in blocks and matched as it comes: only the records
// that find no list record of the very same bytes keep their name and
// group until the second match, so the backup is never held whole.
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

// A list position and its key: the list records not yet found, sorted by
// key and then by position, so that among the list records that match a
// backup record the first remaining one is taken, and backup records in
// their order take them in theirs.
struct keyed {
  uint64_t key;
  uint32_t pos;
};

// The list positions not yet found, by key. cursor[k] passes over the
// entries of a key already taken, so that many equal records cost no more
// than few. The keys are hashes, spread evenly: their top bits pick a
// bucket, whose entries bucketstart gives, so that a look-up reads a few
// entries instead of searching the whole array.
class positionindex {
 public:
  template <typename keyfn>
  positionindex(const arealist& list, const std::vector<bool>& used, keyfn key) {
    const listlayout& l = list.layout();
    bykey_.reserve(list.areacount());
    for (uint32_t i = 1; i <= list.areacount(); ++i)
      if (!used[i]) bykey_.push_back({key(l, list.record(list.area(static_cast<int>(i)).recno)), i});
    std::sort(bykey_.begin(), bykey_.end(),
              [](const keyed& a, const keyed& b) { return a.key != b.key ? a.key < b.key : a.pos < b.pos; });
    cursor_.resize(bykey_.size());
    for (std::size_t k = 0; k < bykey_.size(); ++k) cursor_[k] = static_cast<uint32_t>(k);
    int bits = 1;
    while (bits < 20 && (std::size_t{1} << bits) < bykey_.size()) ++bits;
    shift_ = 64 - bits;
    bucketstart_.assign((std::size_t{1} << bits) + 1, 0);
    for (const keyed& e : bykey_) ++bucketstart_[(e.key >> shift_) + 1];
    for (std::size_t b = 1; b < bucketstart_.size(); ++b) bucketstart_[b] += bucketstart_[b - 1];
  }

  // The first position of key k not yet used for which same holds, now
  // used; 0 when there is none.
  template <typename samefn>
  uint32_t take(uint64_t k, std::vector<bool>& used, samefn same) {
    const std::size_t bucket = k >> shift_;
    auto first = std::lower_bound(bykey_.begin() + bucketstart_[bucket], bykey_.begin() + bucketstart_[bucket + 1], k,
                                  [](const keyed& e, uint64_t v) { return e.key < v; });
    if (first == bykey_.end() || first->key != k) return 0;
    const std::size_t run = static_cast<std::size_t>(first - bykey_.begin());
    uint32_t& from = cursor_[run];
    while (from < bykey_.size() && bykey_[from].key == k && used[bykey_[from].pos]) ++from;
    for (std::size_t at = from; at < bykey_.size() && bykey_[at].key == k; ++at) {
      const uint32_t pos = bykey_[at].pos;
      if (used[pos] || !same(pos)) continue;
      used[pos] = true;
      return pos;
    }
    return 0;
  }

 private:
  std::vector<keyed> bykey_;
  std::vector<uint32_t> cursor_;
  std::vector<uint32_t> bucketstart_;  // by the key's top bits: where its entries begin; one more at the end
  int shift_ = 63;
};

// The keys of the two matches: a hash of a record's bytes, and of its
// name and group. Equal keys only propose a match; the bytes decide. Four
// words at a time in four lanes, which the processor works on side by
// side; each lane mixes its word in by a multiplication and a shift.
uint64_t mixin(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 32);
}
uint64_t hashbytes(std::string_view bytes, uint64_t seed = 0x9E3779B97F4A7C15u) {
  uint64_t lane[4] = {seed, seed ^ 0xC4CEB9FE1A85EC53u, seed + 0x165667B19E3779F9u, ~seed};
  std::size_t at = 0;
  for (; at + 32 <= bytes.size(); at += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at + 8 * static_cast<std::size_t>(k), 8);
      lane[k] = mixin(lane[k], word);
    }
  uint64_t h = mixin(mixin(mixin(lane[0], lane[1]), lane[2]), lane[3]);
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    h = mixin(h, word);
  }
  for (; at < bytes.size(); ++at) h = (h ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3u;
  return h ^ bytes.size();
}
uint64_t bytekey(const listlayout& l, const char* rec) { return hashbytes(std::string_view(rec, l.recsize)); }
uint64_t namekey(std::string_view name, std::string_view group) {
  return hashbytes(group, hashbytes(name) ^ 0xFF);
}
uint64_t namekey(const listlayout& l, const char* rec) { return namekey(recordname(l, rec), recordgroup(l, rec)); }

// The match of the backup's records with the list's, fed the backup's
// whole records in their order.
class backupmatch {
 public:
  explicit backupmatch(const arealist& list)
      : list_(list), used_(list.areacount() + 1u, false), bybytes_(list, used_, bytekey) {}

  // The first match, as the records come: each backup record takes a list
  // record with the very same bytes; one that finds none keeps its name
  // and group for the second.
  void feed(const char* recs, std::size_t count) {
    const listlayout& l = list_.layout();
    for (std::size_t k = 0; k < count; ++k) {
      const char* rec = recs + k * l.recsize;
      const uint32_t pos = bybytes_.take(bytekey(l, rec), used_, [&](uint32_t p) {
        return std::memcmp(listrec(p), rec, l.recsize) == 0;
      });
      taken_.push_back(static_cast<uint16_t>(pos));
      if (pos == 0) {
        const std::string_view name = recordname(l, rec), group = recordgroup(l, rec);
        left_.push_back({taken_.size(), names_.size(), name.size(), group.size()});
        names_.append(name);
        names_.append(group);
      }
    }
  }

  // The second match, by name and group, for the backup records the first
  // left: the k-th of a name and group takes the k-th remaining list record
  // of that name and group.
  void finish() {
    const listlayout& l = list_.layout();
    positionindex bynames(list_, used_, [](const listlayout& ll, const char* rec) { return namekey(ll, rec); });
    std::vector<leftrecord> stillleft;
    for (const leftrecord& r : left_) {
      const std::string_view name = nameof(r), group = groupof(r);
      const uint32_t pos = bynames.take(namekey(name, group), used_, [&](uint32_t p) {
        const char* rec = listrec(p);
        return recordname(l, rec) == name && recordgroup(l, rec) == group;
      });
      if (pos == 0) stillleft.push_back(r);
      taken_[r.backuppos - 1] = static_cast<uint16_t>(pos);
    }
    left_.swap(stillleft);
  }

  std::size_t backed() const { return taken_.size(); }
  // By backup record (from 0): the list position (from 1) it was.
  const std::vector<uint16_t>& taken() const { return taken_; }
  // The list positions no backup record found.
  std::vector<std::size_t> onlylist() const {
    std::vector<std::size_t> only;
    for (std::size_t i = 1; i <= list_.areacount(); ++i)
      if (!used_[i]) only.push_back(i);
    return only;
  }
  // The backup records that found no list record: their positions, names
  // and groups.
  struct leftrecord {
    std::size_t backuppos;  // from 1
    std::size_t at, namelen, grouplen;
  };
  const std::vector<leftrecord>& onlybackup() const { return left_; }
  std::string_view nameof(const leftrecord& r) const { return std::string_view(names_).substr(r.at, r.namelen); }
  std::string_view groupof(const leftrecord& r) const {
    return std::string_view(names_).substr(r.at + r.namelen, r.grouplen);
  }
  const char* listrec(std::size_t pos) const { return list_.record(list_.area(static_cast<int>(pos)).recno); }

 private:
  const arealist& list_;
  std::vector<bool> used_;         // by list position (from 1): the record was found
  positionindex bybytes_;          // the list positions, by the key of their bytes
  std::vector<uint16_t> taken_;    // by backup record (from 0): the list position it was, 0 while unknown
  std::vector<leftrecord> left_;   // the backup records no record of the same bytes found, in their order
  std::string names_;              // their names and groups, one after the other
};

// The pieces in which the backup is read: whole records.
constexpr std::size_t recordsperread = 160;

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

ending restoreareas(host& h, const arguments& a) {
  arealist list;
  if (std::optional<ending> failed = loadheadless(h, a, list)) return *failed;
  backupmatch m(list);
  std::string from;
  if (std::optional<ending> failed = readbackup(h, list, a.generation, m, from)) return *failed;
  m.finish();
  if (!m.onlybackup().empty() || m.backed() != list.areacount()) return notthesame(list, m, from);
  // Position j takes the area that backup record j was.
  list.reorder(m.taken());
  const std::string source = a.generation > 0 ? "generation " + std::to_string(a.generation) + " (" + from + ")" : "";
  return saveheadless(h, list, a, true, source);
}

std::size_t areasinanotherplace(const arealist& list, std::string_view records) {
  backupmatch m(list);
  m.feed(records.data(), records.size() / list.layout().recsize);
  m.finish();
  std::size_t moved = 0;
  for (std::size_t j = 1; j <= m.backed(); ++j) moved += m.taken()[j - 1] != j;
  return moved;
}

}  // namespace plintago
