// The new list of a save: the loaded file's records in the order of areas,
// written block by block under a temporary name and flushed; and the
// directories flushed once the names are in place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/savejob.h"
#include "console/fatal.h"

namespace plintago {

// The new list is made beside the file the list name stands for: in the
// host directory, or in the directory its symbolic link leads to; with the
// loaded file's owner, attributes and mode, plus write permission for the
// owner.
void writenew() {
  const bool inhost = job.target == job.syslist;
  int out = createtemp(inhost, listname(), pendingtmp, job.tmpshown);
  job.tmp = pendingtmp;
  copyowner(out, (job.st.st_mode & 07777) | S_IWUSR, job.tmpshown);
  const std::size_t size = recsize();
  const std::size_t perblock = blockrecords();
  job.blockbytes = perblock * size;
  job.block.reset(new char[job.blockbytes + 1]);
  for (int first = 1; first <= areacount; first += static_cast<int>(perblock)) {
    std::size_t n = 0;
    for (int i = first; i <= areacount && n < perblock; ++i, ++n)
      std::memcpy(job.block.get() + n * size, job.loaded.get() + (areas[i]->recno - 1u) * size, size);
    writeout(out, job.block.get(), n * size, job.tmpshown);
  }
  flushclose(out, job.tmpshown);
}

// A failure here, with the new list in place, ends the program with the
// run-time error report. A file system that cannot flush a directory
// refuses with EINVAL.
void syncdirectory(const std::string& dir) {
  int fd = faulted("open the directory to flush") ? -1 : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    runerror(err, job.dirsyncwhat);
  }
  while (faulted("fsync the directory") || fsync(fd) != 0) {
    int err = errno;
    if (err == EINVAL) break;
    if (err != EINTR) runerror(err, job.dirsyncwhat);
  }
  close(fd);
}

}  // namespace plintago
