// The list layouts, host paths and the POSIX calls of loading and saving.
#include "areafiles/filelayer.h"

#include <cerrno>
#include <unistd.h>

#include "console/fatal.h"
#include "shell/program.h"

namespace plintago {

std::string pendingtmp;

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

void filefailed(int code, const std::string& what) {
  if (!pendingtmp.empty()) {
    unlink(syspath(pendingtmp).c_str());
    pendingtmp.clear();
  }
  runerror(code, what);
}

void readat(int fd, char* buf, std::size_t n, off_t offset, const std::string& what) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) filefailed(errno, "reading " + what);
    if (got == 0) filefailed(100, "reading " + what + ": the file is shorter than its records");
    done += static_cast<std::size_t>(got);
  }
}

void writeall(int fd, const char* buf, std::size_t n, const std::string& what) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = write(fd, buf + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) filefailed(errno, "writing " + what);
    if (put == 0) filefailed(101, "writing " + what + ": nothing was written");
    done += static_cast<std::size_t>(put);
  }
}

void syncfile(int fd, const std::string& what) {
  while (fsync(fd) != 0)
    if (errno != EINTR) filefailed(errno, "flushing " + what);
}

void closefile(int fd, const std::string& what) {
  // On Linux the descriptor is gone even when close is interrupted.
  if (close(fd) != 0 && errno != EINTR) filefailed(errno, "closing " + what);
}

}  // namespace plintago
