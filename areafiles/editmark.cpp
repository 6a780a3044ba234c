// The mark of a list open in an editor: see areafiles/editmark.h.
#include "areafiles/editmark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <utility>

namespace plintago {

// The range of the marks, which a save's own locks stay above, and the
// slots in it: a taken byte, 32 bit bytes and a whole byte each.
constexpr off_t markbase = off_t{1} << 62;
constexpr off_t slotbytes = 34;
constexpr int slots = 4096 / slotbytes;
constexpr off_t takenbyte = 0, firstbit = 1, wholebyte = 33;

static off_t at(int slot, off_t byte) { return markbase + slot * slotbytes + byte; }

// Whether another open file description holds a lock on the byte; false
// too where the call fails.
static bool heldbyanother(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

static bool lockbyte(int fd, off_t byte, short type = F_RDLCK) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The pid another process spelt in slot: waits a moment for a mark being
// made to be whole (a few calls), 0 when it does not become whole.
static pid_t pidin(int fd, int slot) {
  const struct timespec step = {0, 1000000};
  for (int tries = 0; tries < 100 && !heldbyanother(fd, at(slot, wholebyte)); ++tries) nanosleep(&step, nullptr);
  if (!heldbyanother(fd, at(slot, wholebyte))) return 0;
  uint32_t pid = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (heldbyanother(fd, at(slot, firstbit + bit))) pid |= uint32_t{1} << bit;
  return static_cast<pid_t>(pid);
}

pid_t editmark::take(const host& h, seltype sel) {
  fd_.reset();
  ownedfd fd(open(h.file(layoutof(sel).listname).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  pid_t other = 0;
  int mine = -1;
  for (int slot = 0; slot < slots && (other == 0 || mine < 0); ++slot) {
    if (heldbyanother(fd.get(), at(slot, takenbyte))) {
      if (other == 0) other = pidin(fd.get(), slot);
      continue;
    }
    if (mine >= 0) continue;
    if (!lockbyte(fd.get(), at(slot, takenbyte))) return other;  // no such locks here
    // Two copies that took the same slot at once both leave it.
    if (heldbyanother(fd.get(), at(slot, takenbyte))) {
      lockbyte(fd.get(), at(slot, takenbyte), F_UNLCK);
      continue;
    }
    mine = slot;
  }
  if (mine < 0) return other;
  const uint32_t pid = static_cast<uint32_t>(getpid());
  for (int bit = 0; bit < 32; ++bit)
    if ((pid >> bit) & 1) lockbyte(fd.get(), at(mine, firstbit + bit));
  lockbyte(fd.get(), at(mine, wholebyte));
  fd_ = std::move(fd);
  return other;
}

}  // namespace plintago
