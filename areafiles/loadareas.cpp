// Loading a list: the list file of sel becomes the entries of areas.
//
// The file, found in any case, is opened with the access openmode gives,
// never created, and read in a few large blocks; each whole record becomes
// one entry with its name, group and record number. A trailing part
// shorter than a record belongs to no area.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/records.h"
#include "console/console.h"
#include "console/fatal.h"
#include "shell/program.h"

namespace plintago {

// The load failure on a cleared screen, then the end with exit code 1: a
// list that could not be loaded is no success. tail follows the file name
// on the screen; why goes to stderr once the terminal is given back, so
// that it stands below the message.
[[noreturn]] static void loadfailed(const std::string& tail, const std::string& why) {
  setfore(lightgrey);
  setback(black);
  clearscreen();
  writestr("Error loading ");
  writestr(bbsdir);
  writestr(std::string(listname()) + " !" + tail);
  newline();
  endconsole();
  errline("plintago: " + why);
  endprogram(1);
}

// One entry from one record: the name cut to 60 characters, the group's
// first characters (at most 3) with the rest left 0.
void fillentry(arearec& a, const char* rec, uint16_t recno) {
  std::string_view name = recordname(rec);
  a.name.len = static_cast<uint8_t>(name.size() > 60 ? 60 : name.size());
  std::memcpy(a.name.ch, name.data(), a.name.len);
  std::string_view group = recordgroup(rec);
  std::memset(a.group, 0, sizeof a.group);
  std::memcpy(a.group, group.data(), group.size());
  a.recno = recno;
}

// The entries 1 to areacount from the open list file, read in blocks.
// Memory that runs out meanwhile is reported as the load's.
static void readentries(int fd, const std::string& path) {
  std::string before = "loading " + path;
  doing.swap(before);
  const std::size_t size = recsize();
  const std::size_t block = blockrecords() < areacount ? blockrecords() : areacount;
  std::unique_ptr<char[]> buf(new char[block * size + 1]);
  for (std::size_t first = 1; first <= areacount; first += block) {
    std::size_t n = areacount - first + 1 < block ? areacount - first + 1 : block;
    readat(fd, buf.get(), n * size, static_cast<off_t>((first - 1) * size), path);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = first + k;
      areas[i] = new arearec;
      fillentry(*areas[i], buf.get() + k * size, static_cast<uint16_t>(i));
    }
  }
  doing.swap(before);
}

bool readareas(std::string& tail, std::string& why) {
  const std::string path = hostpath(listname());
  int fd = openlist(why);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    filefailed(err, "learning the size of " + path);
  }
  // A save makes its new files beside the list: a directory in which this
  // user cannot create files would only let the work of the visit be lost.
  const std::string dir = sysdirof(syspath(path));
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    int err = errno;
    close(fd);
    tail.clear();
    why = "cannot create files in " + dir + ": " + std::strerror(err) +
          ", so a save could not be made; plintago --list shows the list";
    return false;
  }
  const std::size_t size = recsize();
  const off_t records = st.st_size / static_cast<off_t>(size);
  // A longer list would lose its tail at the next save, so it is never
  // edited at all.
  if (records > maxareas) {
    close(fd);
    const std::string count = std::to_string(records) + " areas, at most " + std::to_string(maxareas) + " can be moved";
    tail = " " + count + ".";
    why = "cannot load " + path + ": " + count;
    return false;
  }
  areacount = static_cast<uint16_t>(records);
  readentries(fd, path);
  closefile(fd, path);
  return true;
}

void loadareas() {
  std::string tail, why;
  if (!readareas(tail, why)) loadfailed(tail, why);
}

}  // namespace plintago
