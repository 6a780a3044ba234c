// The listing of --list: a list file (or with --backup its backup, with
// --backup N its generation N) on standard output, one area a line (the
// position, a tab, the group, a tab, the whole name), for scripts, for
// grep and for a diff before and after a save.
//
// It needs no terminal and changes nothing: the console is never started,
// the file is opened for reading only, and nothing is written to the host
// directory. Every record is listed, however many there are. Names and
// groups are shown as their glyphs, as the screens show them, so that no
// byte of a record can end a line or drive a terminal.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "areafiles/arealist.h"
#include "areafiles/history.h"
#include "areafiles/ownedfd.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "shell/modes.h"
#include "shell/ordertext.h"
#include "shell/reports.h"

namespace plintago {

// Lines gather in a buffer and go out in writes of about this size.
static constexpr std::size_t outchunk = std::size_t{1} << 18;

// Writes the lines gathered in pending. A reader that has gone away (head,
// a pager left early) has all it wanted: the listing ends quietly with 0.
// Any other failure (a full disk) ends it with a line on stderr and 1.
static std::optional<ending> flushout(std::string& pending) {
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
    if (n < 0 && errno == EPIPE) return ending{};
    const int err = n < 0 ? errno : EIO;
    return saying(1, std::string("plintago: cannot write the listing: ") + std::strerror(err));
  }
  pending.clear();
  return std::nullopt;
}

// One area's line: its position, the group with code 0 shown blank and the
// blanks behind it left out, and the whole name.
static void appendarea(std::string& out, unsigned long pos, const listlayout& l, const char* rec, bool utf8) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, pos).ptr;
  out.append(digits, end);
  out += '\t';
  appendgroup(out, recordgroup(l, rec), utf8);
  out += '\t';
  appendname(out, recordname(l, rec), utf8);
  out += '\n';
}

// How the listing of a failed read ends: the load's message for the list,
// a line of its own for the backup.
static ending readfailed(const host& h, const arguments& a, int err) {
  const listlayout& l = layoutof(a.sel);
  if (a.generation > 0)
    return saying(1, "plintago: cannot read generation " + std::to_string(a.generation) + " of " + l.listname + ": " +
                         std::strerror(err));
  if (a.backup)
    return saying(1, "plintago: cannot read the backup " + h.shown(l.backupname) + ": " + std::strerror(err));
  return {.code = 1,
          .lines = {"Error loading " + h.shown(l.listname) + " !",
                    std::string("plintago: cannot read the list file: ") + std::strerror(err)}};
}

// Lists every whole record of fd, read in pieces of whole records; the
// part of a record that a piece cuts off moves to the front for the next
// one. have: the bytes behind the last whole record. A failed read or
// write ends the listing, after the areas listed before it.
static std::optional<ending> listrecords(const host& h, const arguments& a, int fd, std::size_t& have) {
  const listlayout& l = layoutof(a.sel);
  const bool utf8 = utf8locale();
  const std::size_t cap = blockrecords(l) * l.recsize;
  std::unique_ptr<char[]> buf(new char[cap]);
  std::string pending;
  pending.reserve(outchunk + 4096);
  have = 0;
  off_t offset = 0;
  unsigned long pos = 0;
  for (bool atend = false; !atend;) {
    long got = readupto(fd, buf.get() + have, cap - have, offset);
    if (got < 0) {
      const int err = errno;
      if (std::optional<ending> failed = flushout(pending)) return failed;
      return readfailed(h, a, err);
    }
    offset += got;
    atend = static_cast<std::size_t>(got) < cap - have;
    have += static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; have - at >= l.recsize; at += l.recsize) {
      appendarea(pending, ++pos, l, buf.get() + at, utf8);
      if (pending.size() >= outchunk)
        if (std::optional<ending> failed = flushout(pending)) return failed;
    }
    have -= at;
    std::memmove(buf.get(), buf.get() + at, have);
  }
  return flushout(pending);
}

// The listing, with its lines on stderr naming the host's files as
// bbsdir names them.
static ending listing(const host& h, const arguments& a) {
  // A closed pipe shows as EPIPE on the write, not as the signal, and a
  // file size limit as EFBIG.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  const listlayout& l = layoutof(a.sel);
  std::string path = h.shown(a.backup ? l.backupname : l.listname);
  std::string why;
  int err = 0;
  // --backup N lists generation N of the history instead of the backup.
  ownedfd fd = a.generation > 0 ? opengeneration(h, a.sel, a.generation, path, why, err)
                                : openforreading(h, a.sel, a.backup, why, err);
  return inphase("listing " + syspath(path), [&] {
    if (!fd && a.generation > 0) return saying(1, "plintago: " + why);
    if (!fd) {
      ending e{.code = 1, .lines = cannotopenlines(h, a.sel, a.backup, why, err)};
      if (!a.backup) e.lines.insert(e.lines.begin(), "Error loading " + h.shown(l.listname) + " !");
      return e;
    }
    std::size_t have = 0;
    if (std::optional<ending> failed = listrecords(h, a, fd.get(), have)) return *failed;
    if (have == 0) return ending{};
    return saying(0, "plintago: " + path + " ends in " + std::to_string(have) +
                         (have == 1 ? " byte that makes" : " bytes that make") + " no whole record; not listed");
  });
}

ending listareas(const host& h, const arguments& a) {
  ending e = listing(h, a);
  for (std::string& line : e.lines) line = syspaths(h, line);
  return e;
}

}  // namespace plintago
