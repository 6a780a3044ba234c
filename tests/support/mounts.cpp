// The file systems of mounts.h: made, mounted once a program in a mount
// namespace of its own, and taken down at its exit.
#include "support/mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

const std::vector<fskind> filesystems = {
    {"fat", "FUSE FAT (fusefat)"},
    {"ntfs", "NTFS (ntfs-3g)"},
    {"sshfs", "sshfs over a local sftp-server"},
    {"bindfsowners", "bindfs -u 1000 -g 1000"},
    {"bindfsnochown", "bindfs --chown-deny --chgrp-deny"},
    {"overlay", "overlay"},
    {"tmpfs", "tmpfs"},
    {"ext2", "ext2 on a loop device"},
    {"xfs", "xfs on a loop device"},
    {"btrfs", "btrfs on a loop device"},
};

namespace {

struct mounts {
  std::string work;                     // everything of this program's: images, mount points
  bool namespaced = false;
  std::string nswhy;                    // why there is no namespace, when there is none
  std::map<std::string, mountedfs> made;
  std::vector<std::string> points;      // mounted, in order
  std::vector<pid_t> drivers;           // the FUSE drivers, children of this program
};

mounts& all() {
  static mounts m;
  return m;
}

void takedown() {
  mounts& m = all();
  for (auto p = m.points.rbegin(); p != m.points.rend(); ++p) umount2(p->c_str(), MNT_DETACH);
  // A driver has two seconds to end once its file system is gone; one
  // that is stuck (fusefat has been seen spinning) is killed.
  for (pid_t pid : m.drivers) {
    kill(pid, SIGTERM);
    int waited = 0;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
      if (waited == 2000) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      struct timespec ts = {0, 10000000};
      nanosleep(&ts, nullptr);
      waited += 10;
    }
  }
  m.points.clear();
  m.drivers.clear();
  if (!m.work.empty()) {
    const std::string cmd = "rm -rf --one-file-system '" + m.work + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "mounts: could not remove %s\n", m.work.c_str());
  }
}

// Runs the shell command line cmd, its output into the program's log;
// "" when it succeeded, else what failed and what it said.
std::string shell(const std::string& cmd) {
  const std::string log = all().work + "/log";
  const int status = std::system((cmd + " >'" + log + "' 2>&1").c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string said;
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char buf[1024];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) said.append(buf, n);
    std::fclose(f);
  }
  return cmd + " failed: " + said;
}

// The program in a mount namespace of its own whose mounts go nowhere
// else; and the directory of everything it makes.
bool enter(mounts& m) {
  if (m.namespaced) return true;
  if (!m.nswhy.empty()) return false;
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    m.nswhy = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return false;
  }
  char dir[] = "/tmp/plintago-mounts-XXXXXX";
  if (!mkdtemp(dir)) {
    m.nswhy = std::string("no directory for the mounts: ") + std::strerror(errno);
    return false;
  }
  m.work = dir;
  m.namespaced = true;
  std::atexit(takedown);
  return true;
}

bool mountedat(const std::string& dir) {
  struct stat here, parent;
  return stat(dir.c_str(), &here) == 0 && stat((dir + "/..").c_str(), &parent) == 0 && here.st_dev != parent.st_dev;
}

// Starts the FUSE driver argv in the foreground, as a child that dies
// with this program, and waits until dir is mounted.
std::string drive(mounts& m, const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string log = m.work + "/" + argv[0].substr(argv[0].rfind('/') + 1) + ".log";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0 && in >= 0) {
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  m.drivers.push_back(pid);
  for (int waited = 0; waited < 10000; waited += 5) {
    if (mountedat(dir)) {
      m.points.push_back(dir);
      return "";
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      m.drivers.pop_back();
      std::string said;
      if (FILE* f = std::fopen(log.c_str(), "r")) {
        char buf[1024];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) said.append(buf, n);
        std::fclose(f);
      }
      return argv[0] + " ended before it mounted " + dir + ": " + said;
    }
    struct timespec ts = {0, 5000000};
    nanosleep(&ts, nullptr);
  }
  return argv[0] + " did not mount " + dir + " within 10 seconds";
}

// A sparse image of mb megabytes made by mkfs, mounted on a loop device.
std::string loopimage(mounts& m, const std::string& name, int mb, const std::string& mkfs, const std::string& dir) {
  const std::string image = m.work + "/" + name + ".img";
  std::string why = shell("truncate -s " + std::to_string(mb) + "M '" + image + "' && " + mkfs + " '" + image + "'");
  if (why.empty()) why = shell("mount -o loop '" + image + "' '" + dir + "'");
  if (why.empty()) m.points.push_back(dir);
  return why;
}

bool isfuse(const std::string& name) {
  return name == "fat" || name == "ntfs" || name == "sshfs" || name == "bindfsowners" || name == "bindfsnochown";
}
bool isloop(const std::string& name) { return name == "ext2" || name == "xfs" || name == "btrfs"; }

// Mounts name on r.dir; "" when it is mounted.
std::string make(mounts& m, const std::string& name, mountedfs& r) {
  const std::string base = m.work + "/" + name;
  r.dir = base + ".mnt";
  if (mkdir(r.dir.c_str(), 0755) != 0) return "cannot make " + r.dir;
  if (name == "fat") {
    const std::string image = base + ".img";
    if (std::string why = shell("truncate -s 64M '" + image + "' && mkfs.vfat '" + image + "'"); !why.empty()) return why;
    return drive(m, {"fusefat", "-f", "-o", "rw+", image, r.dir}, r.dir);
  }
  if (name == "ntfs") {
    const std::string image = base + ".img";
    if (std::string why = shell("truncate -s 64M '" + image + "' && mkntfs -F -f -q '" + image + "'"); !why.empty())
      return why;
    return drive(m, {"ntfs-3g", "-o", "no_detach", image, r.dir}, r.dir);
  }
  if (name == "sshfs" || name == "bindfsowners" || name == "bindfsnochown") {
    r.backing = base + ".below";
    if (mkdir(r.backing.c_str(), 0755) != 0) return "cannot make " + r.backing;
    if (name == "bindfsowners") return drive(m, {"bindfs", "-f", "-u", "1000", "-g", "1000", r.backing, r.dir}, r.dir);
    if (name == "bindfsnochown")
      return drive(m, {"bindfs", "-f", "--chown-deny", "--chgrp-deny", r.backing, r.dir}, r.dir);
    // sshfs runs its ssh command with ssh's options and "-s sftp": the
    // wrapper ignores them and serves the sftp protocol itself.
    const std::string wrapper = base + ".sftp";
    FILE* f = std::fopen(wrapper.c_str(), "w");
    if (!f) return "cannot write " + wrapper;
    std::fputs("#!/bin/sh\nexec /usr/lib/openssh/sftp-server\n", f);
    std::fclose(f);
    chmod(wrapper.c_str(), 0755);
    return drive(m, {"sshfs", "-f", "-o", "ssh_command=" + wrapper, "x:" + r.backing, r.dir}, r.dir);
  }
  if (name == "overlay") {
    for (const char* part : {".lower", ".upper", ".work"})
      if (mkdir((base + part).c_str(), 0755) != 0) return "cannot make " + base + part;
    r.backing = base + ".lower";
    std::string why = shell("mount -t overlay overlay -o lowerdir='" + base + ".lower',upperdir='" + base +
                            ".upper',workdir='" + base + ".work' '" + r.dir + "'");
    if (why.empty()) m.points.push_back(r.dir);
    return why;
  }
  if (name == "tmpfs") {
    std::string why = shell("mount -t tmpfs -o size=64m tmpfs '" + r.dir + "'");
    if (why.empty()) m.points.push_back(r.dir);
    return why;
  }
  // xfs wants 300 MB at least, btrfs 110 MB; the images are sparse.
  if (name == "ext2") return loopimage(m, name, 64, "mkfs.ext2 -q -F", r.dir);
  if (name == "xfs") return loopimage(m, name, 320, "mkfs.xfs -q -f", r.dir);
  if (name == "btrfs") return loopimage(m, name, 128, "mkfs.btrfs -q -f", r.dir);
  return "no file system called " + name;
}

}  // namespace

const mountedfs& mountfs(const std::string& name) {
  mounts& m = all();
  auto found = m.made.find(name);
  if (found != m.made.end()) return found->second;
  mountedfs& r = m.made[name];
  if (geteuid() != 0) {
    r.cannotrun = true;
    r.why = "mounting needs root";
  } else if (isfuse(name) && access("/dev/fuse", R_OK | W_OK) != 0) {
    r.cannotrun = true;
    r.why = "there is no /dev/fuse";
  } else if (isloop(name) && access("/dev/loop-control", R_OK | W_OK) != 0) {
    r.cannotrun = true;
    r.why = "there is no loop device (/dev/loop-control)";
  } else if (!enter(m)) {
    r.cannotrun = true;
    r.why = m.nswhy;
  } else {
    r.why = make(m, name, r);
  }
  if (!r.why.empty()) r.dir.clear();
  return r;
}

}  // namespace testing_support
