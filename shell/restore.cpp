// --restore: the list of sel takes the order of its backup, through the
// editor's load and save, so that the list as it stands becomes the
// backup and a second restore undoes the first.
//
// Each of the backup's records finds the list's record it was: first one
// with the very same bytes (a record the host has not touched since the
// save finds itself, so two areas of the same name and group never trade
// places), then, for the rest, the k-th remaining list record of the same
// name and group takes the place of the k-th remaining backup record of
// that name and group. The records written are the list's own, so fields
// the host changed since the save are kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/records.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "shell/shell.h"

namespace plintago {

static std::string listbytes;    // the list file, whole
static std::string backupbytes;  // the backup file, whole

[[noreturn]] static void cannotrestore(const std::string& why) {
  errline("plintago: cannot restore " + hostpath(listname()) + ": " + why);
  std::exit(1);
}

// The failure err of a call on path: what was being done, then the reason.
// err comes first, taken before any string is built.
[[noreturn]] static void cannot(int err, const char* what, const std::string& path) {
  cannotrestore(what + path + ": " + std::strerror(err));
}

// Reads the open file fd of status st into bytes and closes it: up to one
// byte more than st's size, so that a file that grew since shows a size of
// its own. False on a failed read, with errno set.
static bool readwhole(int fd, const struct stat& st, std::string& bytes) {
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  long got = readupto(fd, bytes.data(), bytes.size(), 0);
  if (got < 0) return false;
  close(fd);
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

// Reads the list file whole, which must still hold what the load read;
// its size is listsize.
static void readlist() {
  const std::string path = hostpath(listname());
  int fd = open(hostfile(listname()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) cannot(errno, "cannot read ", path);
  struct stat st;
  if (fstat(fd, &st) != 0) cannot(errno, "cannot read ", path);
  if (!readwhole(fd, st, listbytes)) cannot(errno, "cannot read ", path);
  listsize = listbytes.size();
  if (!stillloaded(listbytes.data(), listbytes.size())) {
    errline(std::string("plintago: ") + listname() + " changed since it was loaded: not saved");
    std::exit(1);
  }
}

// Reads the backup of the list of sel, found in any case of its name, a
// regular file only, for reading only.
static void readbackup() {
  const std::string path = hostpath(backupname());
  int fd = open(hostfile(backupname()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) cannotrestore("there is no backup " + path);
  if (fd < 0) cannot(errno, "cannot open the backup ", path);
  struct stat st;
  if (fstat(fd, &st) != 0) cannot(errno, "cannot read the backup ", path);
  if (!S_ISREG(st.st_mode)) cannotrestore("the backup " + path + " is not a regular file");
  if (!readwhole(fd, st, backupbytes)) cannot(errno, "cannot read the backup ", path);
}

// The name and group of a record, the key of the second match.
static std::string namegroup(const char* rec) {
  std::string key(recordname(rec));
  key += '\0';
  key += recordgroup(rec);
  return key;
}

// Up to five areas of one side that the other does not hold, for the
// message: their positions, names and groups.
static std::string someareas(const char* data, const std::vector<std::size_t>& positions) {
  const bool utf8 = utf8locale();
  std::string text;
  for (std::size_t k = 0; k < positions.size() && k < 5; ++k) {
    const char* rec = data + (positions[k] - 1) * recsize();
    std::string group, name;
    appendgroup(group, recordgroup(rec), utf8);
    appendname(name, recordname(rec), utf8);
    text += (k ? ", " : ": ") + std::to_string(positions[k]) + " \"" + name + "\" (" +
            (group.empty() ? std::string("no group") : "group " + group) + ")";
  }
  if (positions.size() > 5) text += ", ...";
  return text;
}

// Record pos (from 1) of the list and of the backup.
static const char* listrec(std::size_t pos) { return listbytes.data() + (pos - 1) * recsize(); }
static const char* backuprec(std::size_t pos) { return backupbytes.data() + (pos - 1) * recsize(); }

static std::string howmany(std::size_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

// taken[j]: the list position that backup record j was, 0 while unknown;
// used[i]: list record i was found.
static std::vector<std::size_t> taken;
static std::vector<bool> used;

// The first match: each backup record takes a list record with the very
// same bytes.
static void matchbytes(std::size_t backed) {
  const std::size_t size = recsize();
  std::unordered_map<std::string_view, std::deque<std::size_t>> bybytes;
  for (std::size_t i = 1; i <= areacount; ++i) bybytes[std::string_view(listrec(i), size)].push_back(i);
  for (std::size_t j = 1; j <= backed; ++j) {
    auto found = bybytes.find(std::string_view(backuprec(j), size));
    if (found == bybytes.end() || found->second.empty()) continue;
    taken[j] = found->second.front();
    found->second.pop_front();
    used[taken[j]] = true;
  }
}

// The second match, by name and group, for the records the first left;
// the backup records that find none go into onlybackup.
static void matchnames(std::size_t backed, std::vector<std::size_t>& onlybackup) {
  std::unordered_map<std::string, std::deque<std::size_t>> bynames;
  for (std::size_t i = 1; i <= areacount; ++i)
    if (!used[i]) bynames[namegroup(listrec(i))].push_back(i);
  for (std::size_t j = 1; j <= backed; ++j) {
    if (taken[j] != 0) continue;
    auto found = bynames.find(namegroup(backuprec(j)));
    if (found == bynames.end() || found->second.empty()) {
      onlybackup.push_back(j);
      continue;
    }
    taken[j] = found->second.front();
    found->second.pop_front();
    used[taken[j]] = true;
  }
}

// The two files do not hold the same areas: nothing is written.
[[noreturn]] static void notthesame(const std::vector<std::size_t>& onlylist, const std::vector<std::size_t>& onlybackup) {
  errline(std::string("plintago: ") + backupname() + " and " + listname() +
          " do not hold the same areas, so the host has added or removed areas since the save; nothing written");
  errline("plintago: " + howmany(onlylist.size()) + " only in " + listname() + someareas(listbytes.data(), onlylist));
  errline("plintago: " + howmany(onlybackup.size()) + " only in " + backupname() + someareas(backupbytes.data(), onlybackup));
  std::exit(1);
}

void restoreareas() {
  loadheadless();
  readlist();
  readbackup();
  const std::size_t backed = backupbytes.size() / recsize();
  taken.assign(backed + 1, 0);
  used.assign(areacount + 1u, false);
  matchbytes(backed);
  std::vector<std::size_t> onlybackup, onlylist;
  matchnames(backed, onlybackup);
  for (std::size_t i = 1; i <= areacount; ++i)
    if (!used[i]) onlylist.push_back(i);
  if (!onlybackup.empty() || !onlylist.empty()) notthesame(onlylist, onlybackup);
  std::vector<arearec*> loaded(areas + 1, areas + 1 + areacount);
  for (std::size_t j = 1; j <= backed; ++j) areas[j] = loaded[taken[j] - 1];
  saveheadless(true);
}

}  // namespace plintago
