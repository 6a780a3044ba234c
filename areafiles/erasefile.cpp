// Looking up a directory entry by name, whatever it is, and removing a file.
#include <sys/stat.h>
#include <unistd.h>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"

namespace plintago {

bool fileexists(const std::string& path) {
  struct stat st;
  return lstat(syspath(path).c_str(), &st) == 0;
}

void erasefile(const std::string& path) {
  const std::string sys = syspath(path);
  struct stat st;
  if (lstat(sys.c_str(), &st) != 0) return;
  // Deleting removes files only: a directory of that name stays, empty or
  // not, and the save then stops before it writes anything.
  if (S_ISDIR(st.st_mode)) return;
  // The read-only attribute is cleared first, as the host expects of a
  // removed backup. A symbolic link is removed itself; chmod would reach
  // through it to its target.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) chmod(sys.c_str(), (st.st_mode & 07777) | S_IWUSR);
  unlink(sys.c_str());
}

}  // namespace plintago
