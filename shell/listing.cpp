// The listing of --list: the list file of sel in bbsdir (or with --backup
// its backup) on standard output, one area a line (the position, a tab,
// the group, a tab, the whole name), for scripts, for grep and for a diff
// before and after a save.
//
// It needs no terminal and changes nothing: the console is never started,
// the list file is opened for reading only, and nothing is written to the
// host directory. Every record is listed, however many there are. Names
// and groups are shown as their glyphs, as the screens show them, so that
// no byte of a record can end a line or drive a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "areafiles/filelayer.h"
#include "areafiles/records.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

// Lines gather here and go out in writes of about this size.
static constexpr std::size_t outchunk = std::size_t{1} << 18;

static std::string pending;  // listed lines not yet written

// Writes the pending lines. A reader that has gone away (head, a pager
// left early) has all it wanted: the listing ends quietly with 0. Any
// other failure (a full disk) ends it with a line on stderr and 1.
static void flushout() {
  std::size_t done = 0;
  while (done < pending.size()) {
    ssize_t n = write(1, pending.data() + done, pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{1, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n < 0 && errno == EPIPE) std::exit(0);
    int err = n < 0 ? errno : EIO;
    errline(std::string("plintago: cannot write the listing: ") + std::strerror(err));
    std::exit(1);
  }
  pending.clear();
}

// The load's message for a list that cannot be read, with the reason on a
// line of its own; the areas listed before a read failed go out first.
// Both lines name the host directory: errline shows the control bytes of
// CONCORD as "?", so that they cannot drive the terminal.
[[noreturn]] static void listfailed(const std::string& reason) {
  flushout();
  errline("Error loading " + bbsdir + listname() + " !");
  errline("plintago: " + reason);
  std::exit(1);
}

// Opens the list file of sel for reading only, as the editor's load finds
// it (in any case of its name, a regular file only): the descriptor, or -1
// with the reason in why. The listing never writes, so it never asks for
// write access, whatever the host's programs do.
static int openlistfile(std::string& why) {
  openmode = readonly;
  return openlist(why);
}

// Opens the backup of the list of sel for reading only, found in any case
// of its name, a regular file only; a backup that cannot be opened ends
// the listing with a line saying why, and 1.
static int openbackupfile() {
  const std::string path = hostpath(backupname());
  int fd = open(hostfile(backupname()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  int err = 0;
  if (fd < 0 || fstat(fd, &st) != 0) err = errno;
  if (err == 0 && S_ISREG(st.st_mode)) return fd;
  if (err == ENOENT && fd < 0) errline("plintago: there is no backup " + path + " (a save makes it)");
  else if (err != 0) errline("plintago: cannot read the backup " + path + ": " + std::strerror(err));
  else errline("plintago: cannot read the backup " + path + ": not a regular file");
  std::exit(1);
}

// One area's line: its position, the group with code 0 shown blank and the
// blanks behind it left out, and the whole name.
static void appendarea(std::string& out, unsigned long pos, const char* rec, bool utf8) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, pos).ptr;
  out.append(digits, end);
  out += '\t';
  appendgroup(out, recordgroup(rec), utf8);
  out += '\t';
  appendname(out, recordname(rec), utf8);
  out += '\n';
}

// A read of the listed file that failed with err, after the areas listed
// before it.
[[noreturn]] static void readfailed(int err, const std::string& path) {
  if (!listbackup) listfailed(std::string("cannot read the list file: ") + std::strerror(err));
  flushout();
  errline(std::string("plintago: cannot read the backup ") + path + ": " + std::strerror(err));
  std::exit(1);
}

// Lists every whole record of fd, read in pieces of whole records; the
// part of a record that a piece cuts off moves to the front for the next
// one. Returns the bytes behind the last whole record.
static std::size_t listrecords(int fd, const std::string& path, bool utf8) {
  const std::size_t size = recsize();
  const std::size_t cap = blockrecords() * size;
  std::unique_ptr<char[]> buf(new char[cap]);
  pending.reserve(outchunk + 4096);
  std::size_t have = 0;
  off_t offset = 0;
  unsigned long pos = 0;
  for (bool atend = false; !atend;) {
    long got = readupto(fd, buf.get() + have, cap - have, offset);
    if (got < 0) {
      int err = errno;
      readfailed(err, path);
    }
    offset += got;
    atend = static_cast<std::size_t>(got) < cap - have;
    have += static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; have - at >= size; at += size) {
      appendarea(pending, ++pos, buf.get() + at, utf8);
      if (pending.size() >= outchunk) flushout();
    }
    have -= at;
    std::memmove(buf.get(), buf.get() + at, have);
  }
  return have;
}

void listareas() {
  // A closed pipe shows as EPIPE on the write, not as the signal.
  signal(SIGPIPE, SIG_IGN);
  const std::string path = hostpath(listbackup ? backupname() : listname());
  doing = "listing " + path;
  const bool utf8 = utf8locale();
  std::string reason;
  int fd = listbackup ? openbackupfile() : openlistfile(reason);
  if (fd < 0) listfailed(reason);
  const std::size_t have = listrecords(fd, path, utf8);
  close(fd);
  flushout();
  if (have > 0)
    errline("plintago: " + path + " ends in " + std::to_string(have) +
            (have == 1 ? " byte that makes" : " bytes that make") + " no whole record; not listed");
  std::exit(0);
}

}  // namespace plintago
