// The system calls a save makes, as a table: the program saves through
// realsystem; a test passes a table of its own that fails, slows, counts
// or interrupts a chosen call, and leaves the rest to the real ones. Every
// call of a save goes through the table, the way back of a failed save
// included, except the closes of descriptors whose close tells nothing
// (those the save only read or locked), which their owners make.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <fcntl.h>

#include <cstddef>
#include <string>

namespace plintago {

struct savesystem {
  int (*open)(const char* path, int flags, mode_t mode);    // every open: the lock, the list, temporaries
  int (*close)(int fd);                                     // the checked close of a file the save wrote
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t offset);  // every read
  ssize_t (*write)(int fd, const void* buf, std::size_t n); // the copies: the backup, the older backup
  ssize_t (*writev)(int fd, const struct iovec* iov, int count);     // the new list, from the loaded bytes
  int (*fsync)(int fd);                                     // the files written, and the directories
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  char* (*realpath)(const char* path, char* resolved);      // where a symbolic list name leads
  ssize_t (*readlink)(const char* path, char* buf, std::size_t n);   // an older backup that is a link
  int (*symlink)(const char* target, const char* path);     // ... kept as a link
  int (*linkat)(int fromdir, const char* from, int todir, const char* to, int flags);
  int (*renameat2)(int fromdir, const char* from, int todir, const char* to, unsigned flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*flock)(int fd, int op);                             // the lock on the host directory
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*flistxattr)(int fd, char* names, std::size_t n);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t n);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t n, int flags);
  int (*fremovexattr)(int fd, const char* name);            // an access ACL a new file got from its directory
  int (*mkdir)(const char* path, mode_t mode);              // the history directory, when first needed
  int (*rmdir)(const char* path);                           // ... removed again by a save that failed
  int (*ftruncate)(int fd, off_t length);                   // a list rewritten in place, and put back
  // Inside the history directory every step is relative to the directory
  // the save opened, so that no name there can lead elsewhere.
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  int (*unlinkat)(int dir, const char* name, int flags);
  int (*fcntllock)(int fd, int cmd, struct flock* lock);    // the range lock, where flock is refused
};

// The real calls.
extern const savesystem realsystem;

// Writes the n bytes of buf whole to fd through sys, however many writes
// it takes: 0, or the errno (101 where a write took nothing).
int writeall(const savesystem& sys, int fd, const char* buf, std::size_t n);
// Flushes the file fd to the disk through sys: false with errno set when
// it could not.
bool flushfile(const savesystem& sys, int fd);
// Flushes directory dir through sys, so that the names changed in it last;
// a file system that cannot flush a directory (EINVAL) counts as done.
// False with errno set when it could not. The one directory flush of the
// saves and of the recovery.
bool flushdirectory(const savesystem& sys, const std::string& dir);
// The same for a directory already open as fd (the history directory).
bool flushdirfd(const savesystem& sys, int fd);

}  // namespace plintago
