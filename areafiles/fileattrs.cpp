// The attributes a save gives the files it makes: the owner and group
// where the process may give them, the extended attributes (the POSIX ACL
// among them) as far as this user and the file system let them be copied,
// and the permission bits last.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "areafiles/savejob.h"

namespace plintago {

// The failures with which a file system, or this user, may not set an
// attribute: the attribute is then not one a user can copy.
static bool notcopyable(int err) {
  return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == ENODATA;
}

// The extended attributes of from onto to.
static void copyattrs(int from, int to, const std::string& shown) {
  ssize_t n = faulted("flistxattr") ? -1 : flistxattr(from, job.attrnames.get(), attrroom);
  if (n < 0 && notcopyable(errno)) return;
  if (n < 0) failcall("reading the extended attributes of ", job.list);
  for (ssize_t at = 0; at < n;) {
    const char* name = job.attrnames.get() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t v = faulted("fgetxattr") ? -1 : fgetxattr(from, name, job.attrvalue.get(), attrroom);
    if (v < 0 && notcopyable(errno)) continue;
    if (v < 0) failcall("reading the extended attributes of ", job.list);
    if ((faulted("fsetxattr") || fsetxattr(to, name, job.attrvalue.get(), static_cast<std::size_t>(v), 0) != 0) &&
        !notcopyable(errno))
      failcall("setting the extended attributes of ", shown);
  }
}

void setmode(int fd, mode_t mode, const std::string& shown) {
  if (faulted("fchmod") || fchmod(fd, mode) != 0) failcall("setting the permissions of ", shown);
}

// The mode comes last: a copied ACL sets the group bits from its mask, and
// the mode, which holds that mask already, then changes only what it adds.
void copyowner(int fd, mode_t mode, const std::string& shown) {
  if (faulted("fchown") || fchown(fd, job.st.st_uid, job.st.st_gid) != 0) {
    if (errno != EPERM) failcall("setting the owner of ", shown);
    if ((faulted("fchown") || fchown(fd, static_cast<uid_t>(-1), job.st.st_gid) != 0) && errno != EPERM)
      failcall("setting the group of ", shown);
  }
  copyattrs(job.in, fd, shown);
  setmode(fd, mode, shown);
}

// The older backup's own owner and group where they can be given, and its
// extended attributes; the caller sets the mode afterwards.
void copyolderowner(int from, int fd, const struct stat& older, const std::string& shown) {
  if (fchown(fd, older.st_uid, older.st_gid) != 0) {
    int ignored = fchown(fd, static_cast<uid_t>(-1), older.st_gid);
    (void)ignored;
  }
  copyattrs(from, fd, shown);
}

}  // namespace plintago
