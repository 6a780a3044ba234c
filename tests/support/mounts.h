// File systems that a host may live on, mounted for a test program: a
// FUSE FAT, NTFS through ntfs-3g, sshfs over a local sftp-server, two
// bindfs views (owners mapped, chown refused), overlay, tmpfs, and ext2,
// xfs and btrfs images on loop devices.
//
// The first mount of a program moves it into a mount namespace of its
// own, so that its mounts are seen by it and its children only and never
// meet those of a test program that runs beside it. Each file system is
// mounted once a program, in a directory of its own under /tmp, its image
// a sparse file there and its loop device one that mount takes free (and
// gives up again when it is unmounted). At the program's exit everything
// is unmounted and removed; a program that dies takes its namespace, and
// so its mounts and loop devices, with it: the FUSE drivers run in the
// foreground as its children and die with it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// One of the file systems.
struct fskind {
  const char* name;  // for the tests' names: "fat", "ntfs", "sshfs", ...
  const char* what;  // for the messages: "FUSE FAT (fusefat)"
};
extern const std::vector<fskind> filesystems;
// As GoogleTest shows a test's parameter.
inline void PrintTo(const fskind& k, std::ostream* os) { *os << k.what; }

struct mountedfs {
  std::string dir;      // where it is mounted; "" when it is not
  std::string backing;  // sshfs and bindfs: the directory it shows, on the file system below;
                        // overlay: its lower layer (a name made there before the overlay has
                        // looked it up shows through it as a file of the lower layer)
  std::string why;      // why it is not mounted
  bool cannotrun = false;  // not on this machine at all (not root, no /dev/fuse, no loop device):
                           // a test skips; any other reason fails it
};

// The file system called name, mounted the first time it is asked for.
const mountedfs& mountfs(const std::string& name);

}  // namespace testing_support
