// A library for LD_PRELOAD whose flock always fails with ENOLCK, as on a
// file system that keeps no such locks (NFS without a lock daemon): the
// saves must serialise with the locks that remain.
#include <errno.h>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
