// The list layouts, host paths, the host's names in any case, opening a
// list for a load, and the POSIX calls of loading and saving.
#include "areafiles/filelayer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "areafiles/records.h"
#include "console/fatal.h"
#include "shell/program.h"

namespace plintago {

const char* listname() { return sel == fareas ? "FAREAS.DAT" : "MAREAS.DAT"; }
const char* backupname() { return sel == fareas ? "FAREAS.BAK" : "MAREAS.BAK"; }
std::size_t recsize() { return sel == fareas ? 391 : 405; }
std::size_t nameoffset() { return sel == fareas ? 8 : 89; }
std::size_t groupoffset() { return sel == fareas ? 296 : 163; }

std::size_t blockrecords() { return (std::size_t{1} << 20) / recsize(); }

std::string hostpath(const std::string& name) { return bbsdir + name; }

std::string syspath(const std::string& path) {
  std::string sys = path;
  for (char& c : sys)
    if (c == '\\') c = '/';
  return sys;
}

std::string sysdirof(const std::string& sys) {
  std::size_t slash = sys.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return sys.substr(0, slash);
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameignoringcase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The entries of the directory of sys whose names equal the last part of
// sys ignoring case: how many in count, and their names in byte order,
// separated by ", ".
static std::string casematches(const std::string& sys, int& count) {
  std::size_t slash = sys.rfind('/');
  const std::string base = slash == std::string::npos ? sys : sys.substr(slash + 1);
  std::vector<std::string> found;
  if (DIR* d = opendir(sysdirof(sys).c_str())) {
    while (dirent* e = readdir(d))
      if (sameignoringcase(e->d_name, base)) found.push_back(e->d_name);
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  count = static_cast<int>(found.size());
  std::string names;
  for (auto& n : found) names += (names.empty() ? "" : ", ") + n;
  return names;
}

std::string hostfile(const std::string& name) {
  const std::string sys = syspath(hostpath(name));
  struct stat st;
  // The exact name first: most hosts hold nothing else, and it needs no
  // look through the directory.
  if (lstat(sys.c_str(), &st) == 0 || errno != ENOENT) return sys;
  int count;
  std::string found = casematches(sys, count);
  if (count != 1) return sys;
  std::size_t slash = sys.rfind('/');
  return slash == std::string::npos ? found : sys.substr(0, slash + 1) + found;
}

// Why a list could not be opened with the error err. A list that could be
// read but not opened for writing needs the hint, since the host's own
// programs open it so as well.
static std::string openreason(int err, const std::string& sys, int access) {
  if (err == ENOENT) {
    int count;
    std::string names = casematches(sys, count);
    if (count > 1)
      return "no file of exactly that name, and " + std::to_string(count) +
             " names match it ignoring case (" + names + ")";
  }
  std::string reason = std::strerror(err);
  if (access == O_RDWR && err != ENOENT && err != EISDIR) {
    int fd = open(sys.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      reason += "; the list is opened for reading and writing, as the host does, so the host "
                "directory and its list files must be writable by this user";
    }
  }
  return reason;
}

int openlist(std::string& why) {
  const std::string path = hostpath(listname());
  const std::string sys = hostfile(listname());
  // Non-blocking so that a FIFO in the list file's place cannot hold the
  // program; it changes nothing for a regular file.
  int access = openmode == readwrite ? O_RDWR : O_RDONLY;
  int fd = open(sys.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    why = "cannot load " + path + ": " + openreason(err, sys, access);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    filefailed(err, "learning the size of " + path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    why = "cannot load " + path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return -1;
  }
  return fd;
}

void filefailed(int code, const std::string& what) {
  removetemps();
  runerror(code, what);
}

void readat(int fd, char* buf, std::size_t n, off_t offset, const std::string& what) {
  long got = readupto(fd, buf, n, offset);
  if (got < 0) {
    int err = errno;
    filefailed(err, "reading " + what);
  }
  if (static_cast<std::size_t>(got) < n) filefailed(100, "reading " + what);
}

void closefile(int fd, const std::string& what) {
  // On Linux the descriptor is gone even when close is interrupted.
  if (close(fd) != 0) {
    int err = errno;
    if (err != EINTR) filefailed(err, "closing " + what);
  }
}

}  // namespace plintago
