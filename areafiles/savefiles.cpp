// The files a save writes: their contents, read and written through the
// save's table in blocks (the new list with writev straight from the
// list's bytes, so that no second copy of the list is made), flushed and
// closed with every failure seen; and their attributes: the owner and
// group where the process may give them, the extended attributes (the
// POSIX ACL among them) as far as this user and the file system let them
// be copied, and the permission bits last.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "areafiles/savework.h"

namespace plintago {

void failcall(const char* doing, const std::string& shown) {
  int err = errno;  // taken before the message is built
  throw stepfailed{err, doing + shown, shown};
}

bool readin(savework& w, int fd, char* buf, std::size_t n, off_t offset, const std::string& shown) {
  long got = readupto(fd, buf, n, offset, w.sys.pread);
  if (got < 0) failcall("reading ", shown);
  return static_cast<std::size_t>(got) == n;
}

void writeout(savework& w, int fd, const char* buf, std::size_t n, const std::string& shown) {
  if (int err = writeall(w.sys, fd, buf, n)) throw stepfailed{err, "writing " + shown, shown};
}

// Writes the count pieces of iov whole, however many writes it takes.
static void writepieces(savework& w, int fd, iovec* iov, int count, const std::string& shown) {
  int first = 0;
  while (first < count) {
    ssize_t put = w.sys.writev(fd, iov + first, count - first);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failcall("writing ", shown);
    if (put == 0) throw stepfailed{101, "writing " + shown, shown};
    for (std::size_t left = static_cast<std::size_t>(put); left > 0;) {
      if (left >= iov[first].iov_len) {
        left -= iov[first++].iov_len;
      } else {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
        left = 0;
      }
    }
  }
}

// Areas that stay next to each other make one piece.
void writeorder(savework& w, int fd, const std::string& shown) {
  const std::size_t size = w.l.recsize;
  char* bytes = w.list.bytes.data();
  iovec* iov = w.iov.get();
  int n = 0;
  for (const arearec& a : w.list.areas) {
    char* rec = bytes + (a.recno - 1u) * size;
    if (n > 0 && static_cast<char*>(iov[n - 1].iov_base) + iov[n - 1].iov_len == rec) {
      iov[n - 1].iov_len += size;
      continue;
    }
    if (n == iovroom) {
      writepieces(w, fd, iov, n, shown);
      n = 0;
    }
    iov[n++] = {rec, size};
  }
  writepieces(w, fd, iov, n, shown);
}

void flushclose(savework& w, ownedfd& fd, const std::string& shown) {
  if (!flushfile(w.sys, fd.get())) failcall("flushing ", shown);
  if (!fd.close(w.sys.close)) failcall("closing ", shown);
}

bool nonetoset(int err) { return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// The failures with which a file system, or this user, may not set an
// attribute: the attribute is then not one a user can copy.
static bool notcopyable(int err) { return err == EPERM || err == EACCES || err == ENODATA || nonetoset(err); }

// The access ACL's name among the extended attributes.
static const char* const accessacl = "system.posix_acl_access";

// The extended attributes of from onto to, each only where to does not
// hold that value already, and no access ACL that from has not: a new
// file in a directory with a default ACL inherits one, which would let
// others read the list that could not before. False when from has an
// access ACL that to could not be given: its group bits are then the mask
// of an ACL it lacks.
static bool copyxattrs(savework& w, int from, int to, const std::string& fromshown, const std::string& shown) {
  bool hadacl = false, gotacl = false;
  ssize_t n = w.sys.flistxattr(from, w.attrnames.get(), attrroom);
  if (n < 0 && !notcopyable(errno)) failcall("reading the extended attributes of ", fromshown);
  for (ssize_t at = 0; at < n;) {
    const char* name = w.attrnames.get() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const bool acl = std::strcmp(name, accessacl) == 0;
    hadacl |= acl;
    ssize_t v = w.sys.fgetxattr(from, name, w.attrvalue.get(), attrroom);
    if (v < 0 && notcopyable(errno)) continue;
    if (v < 0) failcall("reading the extended attributes of ", fromshown);
    const ssize_t has = w.sys.fgetxattr(to, name, w.othervalue.get(), attrroom);
    if (has < 0 && !notcopyable(errno)) failcall("reading the extended attributes of ", shown);
    if (has == v && std::memcmp(w.othervalue.get(), w.attrvalue.get(), static_cast<std::size_t>(v)) == 0)
      gotacl |= acl;
    else if (w.sys.fsetxattr(to, name, w.attrvalue.get(), static_cast<std::size_t>(v), 0) == 0)
      gotacl |= acl;
    else if (!notcopyable(errno))
      failcall("setting the extended attributes of ", shown);
  }
  if (!hadacl && w.sys.fremovexattr(to, accessacl) != 0 && errno != ENODATA && !nonetoset(errno))
    failcall("removing an inherited ACL from ", shown);
  return !hadacl || gotacl;
}

// Each attribute is set only where the file's differs: a file system
// without owners or modes shows the same for every file, and refuses to
// set even that (FAT: ENOSYS), and one that refuses chown (EPERM) has
// nothing to refuse where the owner is already the loaded file's. The
// mode comes last: a copied ACL sets the group bits from its mask, and the
// mode, which holds that mask already, then changes only what it adds. A
// file that could not be given the group of the loaded one, or its ACL,
// gives its group no more than it gives everyone else, so that no one can
// read it who could not read the loaded file, and the group keeps what
// anyone has.
bool copyattributes(savework& w, int from, const struct stat& of, int fd, mode_t mode, const std::string& fromshown,
                    const std::string& shown) {
  struct stat now;
  if (w.sys.fstat(fd, &now) != 0) failcall("learning the attributes of ", shown);
  bool owner = now.st_uid == of.st_uid, group = now.st_gid == of.st_gid;
  if (!owner) {
    if (w.sys.fchown(fd, of.st_uid, of.st_gid) == 0)
      owner = group = true;
    else if (errno != EPERM && !nonetoset(errno))
      failcall("setting the owner of ", shown);
  }
  if (!group) {
    if (w.sys.fchown(fd, static_cast<uid_t>(-1), of.st_gid) == 0)
      group = true;
    else if (errno != EPERM && !nonetoset(errno))
      failcall("setting the group of ", shown);
  }
  if (!copyxattrs(w, from, fd, fromshown, shown)) group = false;
  if (!group) mode &= ~static_cast<mode_t>(S_IRWXG) | static_cast<mode_t>((mode & S_IRWXO) << 3);
  if (w.sys.fstat(fd, &now) != 0) failcall("learning the attributes of ", shown);
  if ((now.st_mode & 07777) != mode && w.sys.fchmod(fd, mode) != 0 && !nonetoset(errno))
    failcall("setting the permissions of ", shown);
  return owner && group;
}

std::size_t copybytes(savework& w, int from, int fd, const std::string& fromshown, const std::string& shown) {
  std::size_t at = 0;
  long got;
  while ((got = readupto(from, w.block.get(), w.blockbytes, static_cast<off_t>(at), w.sys.pread)) > 0) {
    writeout(w, fd, w.block.get(), static_cast<std::size_t>(got), shown);
    at += static_cast<std::size_t>(got);
  }
  if (got < 0) failcall("reading ", fromshown);
  return at;
}

void copyloaded(savework& w, int fd, const std::string& shown, bool now) {
  try {
    copyattributes(w, w.in.get(), w.st, fd, w.st.st_mode & 07777, w.listshown, shown);
  } catch (...) {
    // The way back copies the bytes all the same; what the copy could not
    // be given, attributeslost names afterwards.
    if (!now) throw;
  }
  if (now)
    copybytes(w, w.in.get(), fd, w.listshown, shown);
  else
    writeout(w, fd, w.list.bytes.data(), w.list.bytes.size(), shown);
}

// Adds what to the words of what is lost.
static void lost(std::string& words, const std::string& what) { words += (words.empty() ? "" : ", ") + what; }

std::string attributeslost(savework& w, int fd) {
  std::string words;
  struct stat now;
  if (w.sys.fstat(fd, &now) != 0) return "its attributes, which could not be read";
  if (now.st_uid != w.st.st_uid) lost(words, "its owner");
  if (now.st_gid != w.st.st_gid) lost(words, "its group");
  if ((now.st_mode & 07777) != (w.st.st_mode & 07777)) lost(words, "its permissions");
  // Each attribute of the loaded file, and each the copy has beside them.
  for (int pass = 0; pass < 2; ++pass) {
    const int from = pass == 0 ? w.in.get() : fd, other = pass == 0 ? fd : w.in.get();
    ssize_t n = w.sys.flistxattr(from, w.attrnames.get(), attrroom);
    for (ssize_t at = 0; at < n;) {
      const char* name = w.attrnames.get() + at;
      at += static_cast<ssize_t>(std::strlen(name)) + 1;
      // -1 where the file has none (or it cannot be read).
      const ssize_t a = w.sys.fgetxattr(from, name, w.attrvalue.get(), attrroom);
      const ssize_t b = w.sys.fgetxattr(other, name, w.othervalue.get(), attrroom);
      if (a == b && (a < 0 || std::memcmp(w.attrvalue.get(), w.othervalue.get(), static_cast<std::size_t>(a)) == 0))
        continue;
      if (pass == 1 && b >= 0) continue;  // differs: named in the first pass
      const bool acl = std::strcmp(name, accessacl) == 0;
      lost(words, pass == 0 ? (acl ? std::string("its ACL") : "its extended attribute " + std::string(name))
                            : (acl ? std::string("no ACL") : "no extended attribute " + std::string(name)));
    }
  }
  // "its owner, its group and its ACL"
  const std::size_t last = words.rfind(", ");
  if (last != std::string::npos) words.replace(last, 2, " and ");
  return words;
}

}  // namespace plintago
