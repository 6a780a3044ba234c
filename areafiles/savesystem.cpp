// The real calls of a save, each the system's own: the calls whose
// declaration is the table's own type directly, the three that take
// their last argument through "..." by a lambda.
#include "areafiles/savesystem.h"

#include "areafiles/ownedfd.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace plintago {

const savesystem realsystem = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .pread = ::pread,
    .write = ::write,
    .writev = ::writev,
    .fsync = ::fsync,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .realpath = ::realpath,
    .readlink = ::readlink,
    .symlink = ::symlink,
    .linkat = ::linkat,
    .renameat2 = ::renameat2,
    .rename = ::rename,
    .unlink = ::unlink,
    .flock = ::flock,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .ftruncate = ::ftruncate,
    .openat = [](int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); },
    .unlinkat = ::unlinkat,
    .fcntllock = [](int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); },
};

int writeall(const savesystem& sys, int fd, const char* buf, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t put = sys.write(fd, buf + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : 101;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

bool flushfile(const savesystem& sys, int fd) {
  while (sys.fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool flushdirfd(const savesystem& sys, int fd) { return flushfile(sys, fd) || errno == EINVAL; }

bool flushdirectory(const savesystem& sys, const std::string& dir) {
  ownedfd fd(sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  return fd && flushdirfd(sys, fd.get());
}

}  // namespace plintago
