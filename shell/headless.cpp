// The load and the save of --order and --restore: the editor's own load
// and save, with their messages on stderr instead of the screen, since
// these modes never start the console.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "areafiles/records.h"
#include "areafiles/savenotes.h"
#include "console/fatal.h"
#include "shell/program.h"
#include "shell/shell.h"

namespace plintago {

std::size_t listsize = 0;
std::vector<areatext> listtext;
std::string listtextbytes;

// The list changed between two reads, or between the load and the save.
[[noreturn]] static void changedmeanwhile() {
  errline(std::string("plintago: ") + listname() + " changed since it was loaded: not saved");
  std::exit(1);
}

// Record rec, read again, is still area i as loaded: its whole name and
// group then go into listtext.
static void takewhole(std::size_t i, const char* rec) {
  arearec now;
  fillentry(now, rec, static_cast<uint16_t>(i));
  const arearec& was = *areas[i];
  if (now.name.len != was.name.len || std::memcmp(now.name.ch, was.name.ch, was.name.len) != 0 ||
      std::memcmp(now.group, was.group, sizeof was.group) != 0)
    changedmeanwhile();
  areatext& t = listtext[i];
  t.at = static_cast<uint32_t>(listtextbytes.size());
  t.namelen = static_cast<uint8_t>(recordname(rec).size());
  t.grouplen = static_cast<uint8_t>(recordgroup(rec).size());
  listtextbytes += recordname(rec);
  listtextbytes += recordgroup(rec);
}

// The entries keep 60 characters of each name; the check of an order
// needs whole names, so the file is read once more, in blocks, and must
// still hold what the load read.
void readwholenames() {
  const std::string path = hostpath(listname());
  int fd = open(hostfile(listname()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) changedmeanwhile();
  const std::size_t size = recsize();
  const std::size_t block = blockrecords();
  std::unique_ptr<char[]> buf(new char[block * size]);
  listtext.assign(areacount + 1u, areatext{});
  listtextbytes.clear();
  listsize = 0;
  for (std::size_t first = 1;; first += block) {
    long got = readupto(fd, buf.get(), block * size, static_cast<off_t>(listsize));
    if (got < 0) {
      int err = errno;
      runerror(err, "reading " + path);
    }
    listsize += static_cast<std::size_t>(got);
    const std::size_t whole = static_cast<std::size_t>(got) / size;
    if (first + whole - 1 > areacount) changedmeanwhile();
    for (std::size_t k = 0; k < whole; ++k) takewhole(first + k, buf.get() + k * size);
    if (static_cast<std::size_t>(got) < block * size) break;
  }
  close(fd);
  if (listsize / size != areacount) changedmeanwhile();
}

void loadheadless() {
  const std::string path = hostpath(listname());
  doing = (runmode == restoremode ? "restoring " : "ordering ") + path;
  std::string tail, why;
  if (!readareas(tail, why)) {
    errline("Error loading " + bbsdir + listname() + " !" + tail);
    errline("plintago: " + why);
    std::exit(1);
  }
}

void saveheadless(bool restored) {
  const int moved = movedareas();
  const std::size_t dropped = listsize % recsize();
  if (moved == 0) {
    errline(std::string("plintago: ") + listname() + " already holds " +
            (restored ? std::string("the order of ") + backupname() : std::string("this order")) + "; nothing written");
    std::exit(0);
  }
  if (dryrun) {
    errline(savedline(sel, moved, areacount, true, restored, false));
    if (dropped > 0) errline(droppedline(sel, dropped, true));
    std::exit(0);
  }
  // The save holds a signal that would end the program until it is done;
  // here such a signal waits until the lines that report the save are
  // written too, so that a save that was made is always said.
  sigset_t ends, before;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ends, sig);
  sigprocmask(SIG_BLOCK, &ends, &before);
  saveareas();
  if (saveerror != 0) runerror(saveerror, saveerrorwhat);
  if (listchanged) changedmeanwhile();
  errline(savedline(sel, moved, areacount, false, restored, restored));
  if (dropped > 0) errline(droppedline(sel, dropped, false));
  sigprocmask(SIG_SETMASK, &before, nullptr);
  std::exit(0);
}

}  // namespace plintago
