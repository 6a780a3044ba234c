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
#include <new>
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

// What the report of memory running out names ("listing <bbsdir>FAREAS.DAT").
static std::string listingwhat;

// Memory that runs out while listing ends with the run-time error report,
// as in the editor, not with an uncaught exception and a core dump.
static void listingoutofmemory() { runerror(203, listingwhat); }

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
  std::string why;
  if (fd < 0 && errno == ENOENT) why = "there is no backup " + path + " (a save makes it)";
  else if (fd < 0) why = "cannot read the backup " + path + ": " + std::strerror(errno);
  else if (fstat(fd, &st) != 0) why = "cannot read the backup " + path + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) why = "cannot read the backup " + path + ": not a regular file";
  if (why.empty()) return fd;
  errline("plintago: " + why);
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

void listareas() {
  // A closed pipe shows as EPIPE on the write, not as the signal.
  signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(listingoutofmemory);
  const std::string path = hostpath(listbackup ? backupname() : listname());
  listingwhat = "listing " + path;
  const bool utf8 = utf8locale();
  std::string reason;
  int fd = listbackup ? openbackupfile() : openlistfile(reason);
  if (fd < 0) listfailed(reason);

  // Read in pieces of whole records; the part of a record that a piece
  // cuts off moves to the front for the next one.
  const std::size_t size = recsize();
  const std::size_t cap = blockrecords() * size;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
  if (!buf) runerror(203, listingwhat);
  pending.reserve(outchunk + 4096);
  std::size_t have = 0;
  unsigned long pos = 0;
  for (;;) {
    long got = readupto(fd, buf.get() + have, cap - have);
    if (got < 0) {
      int err = errno;
      if (listbackup) {
        flushout();
        errline(std::string("plintago: cannot read the backup ") + path + ": " + std::strerror(err));
        std::exit(1);
      }
      listfailed(std::string("cannot read the list file: ") + std::strerror(err));
    }
    bool atend = static_cast<std::size_t>(got) < cap - have;
    have += static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; have - at >= size; at += size) {
      appendarea(pending, ++pos, buf.get() + at, utf8);
      if (pending.size() >= outchunk) flushout();
    }
    have -= at;
    std::memmove(buf.get(), buf.get() + at, have);
    if (atend) break;
  }
  close(fd);
  flushout();
  if (have > 0)
    errline("plintago: " + path + " ends in " + std::to_string(have) +
            (have == 1 ? " byte that makes" : " bytes that make") + " no whole record; not listed");
  std::exit(0);
}

}  // namespace plintago
