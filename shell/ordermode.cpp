// --order: the list of sel takes the order an order file gives, through
// the editor's load and save. The list is loaded before the file is read,
// so that an order made from an older state of the list shows as faults.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "areafiles/areas.h"
#include "areafiles/records.h"
#include "console/fatal.h"
#include "shell/shell.h"

namespace plintago {

// The pieces in which the order file is read.
static constexpr std::size_t orderchunk = 64 * 1024;

[[noreturn]] static void cannotread(const std::string& name, int err) {
  errline("plintago: cannot read " + name + ": " + std::strerror(err));
  std::exit(1);
}

// Reads the order file through the check.
static void readorder() {
  const bool fromstdin = orderfile == "-";
  const std::string name = fromstdin ? "(standard input)" : orderfile;
  int fd = fromstdin ? 0 : open(orderfile.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) cannotread(name, errno);
  startorder(name);
  std::unique_ptr<char[]> buf(new char[orderchunk]);
  for (;;) {
    long got = readupto(fd, buf.get(), orderchunk, -1);
    if (got < 0) cannotread(name, errno);
    feedorder(std::string_view(buf.get(), static_cast<std::size_t>(got)));
    if (static_cast<std::size_t>(got) < orderchunk) break;
  }
  if (!fromstdin) close(fd);
  endorder();
}

void orderareas() {
  loadheadless();
  readwholenames();
  readorder();
  if (orderfaultcount > 0) {
    for (const std::string& line : orderfaults) errline(line);
    long more = orderfaultcount - static_cast<long>(orderfaults.size());
    if (more > 0) errline("plintago: " + std::to_string(more) + (more == 1 ? " more fault" : " more faults"));
    errline("plintago: the order is not applied; nothing written");
    std::exit(1);
  }
  // Slot i takes the entry of the area the i-th line names; each entry
  // keeps the record number it was loaded with.
  std::vector<arearec*> loaded(areas + 1, areas + 1 + areacount);
  for (std::size_t i = 0; i < neworder.size(); ++i) areas[i + 1] = loaded[neworder[i] - 1u];
  saveheadless(false);
}

}  // namespace plintago
