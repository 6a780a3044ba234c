// The real calls of a save, each the system's own.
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

namespace {

int callopen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int callclose(int fd) { return ::close(fd); }
ssize_t callpread(int fd, void* buf, std::size_t n, off_t offset) { return ::pread(fd, buf, n, offset); }
ssize_t callwrite(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
ssize_t callwritev(int fd, const struct iovec* iov, int count) { return ::writev(fd, iov, count); }
int callfsync(int fd) { return ::fsync(fd); }
int callfstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int callstat(const char* path, struct stat* st) { return ::stat(path, st); }
int calllstat(const char* path, struct stat* st) { return ::lstat(path, st); }
char* callrealpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
ssize_t callreadlink(const char* path, char* buf, std::size_t n) { return ::readlink(path, buf, n); }
int callsymlink(const char* target, const char* path) { return ::symlink(target, path); }
int calllinkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  return ::linkat(fromdir, from, todir, to, flags);
}
int callrenameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  return ::renameat2(fromdir, from, todir, to, flags);
}
int callrename(const char* from, const char* to) { return ::rename(from, to); }
int callunlink(const char* path) { return ::unlink(path); }
int callflock(int fd, int op) { return ::flock(fd, op); }
int callfchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int callfchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t callflistxattr(int fd, char* names, std::size_t n) { return ::flistxattr(fd, names, n); }
ssize_t callfgetxattr(int fd, const char* name, void* value, std::size_t n) {
  return ::fgetxattr(fd, name, value, n);
}
int callfsetxattr(int fd, const char* name, const void* value, std::size_t n, int flags) {
  return ::fsetxattr(fd, name, value, n, flags);
}
int callfremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int callmkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int callrmdir(const char* path) { return ::rmdir(path); }
int callftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int callopenat(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int callunlinkat(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }
int callfcntllock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }

}  // namespace

const savesystem realsystem = {
    callopen,    callclose,    callpread,    callwrite,     callwritev,      callfsync,
    callfstat,   callstat,     calllstat,    callrealpath,  callreadlink,    callsymlink,
    calllinkat,  callrenameat2, callrename,  callunlink,    callflock,       callfchown,
    callfchmod,  callflistxattr, callfgetxattr, callfsetxattr, callfremovexattr, callmkdir,
    callrmdir,   callftruncate, callopenat,  callunlinkat, callfcntllock,
};

bool flushdirfd(const savesystem& sys, int fd) {
  while (sys.fsync(fd) != 0) {
    if (errno == EINVAL) break;
    if (errno != EINTR) return false;
  }
  return true;
}

bool flushdirectory(const savesystem& sys, const std::string& dir) {
  ownedfd fd(sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  return fd && flushdirfd(sys, fd.get());
}

}  // namespace plintago
