// --order: the list takes the order an order file gives, through the
// editor's load and save. The list is loaded before the file is read, so
// that an order made from an older state of the list shows as faults, and
// the save finds a list changed while the file was read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/ownedfd.h"
#include "console/fatal.h"
#include "shell/shell.h"

namespace plintago {

// The pieces in which the order file is read.
static constexpr std::size_t orderchunk = 64 * 1024;

static ending cannotread(const std::string& name, int err) {
  return saying(1, "plintago: cannot read " + name + ": " + std::strerror(err));
}

// Reads the order file through the check c.
static std::optional<ending> readorder(const arguments& a, ordercheck& c) {
  const bool fromstdin = a.orderfile == "-";
  ownedfd file;
  if (!fromstdin) file.reset(open(a.orderfile.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!fromstdin && !file) return cannotread(c.name, errno);
  const int fd = fromstdin ? 0 : file.get();
  std::unique_ptr<char[]> buf(new char[orderchunk]);
  for (;;) {
    long got = readupto(fd, buf.get(), orderchunk, -1);
    if (got < 0) return cannotread(c.name, errno);
    feedorder(c, std::string_view(buf.get(), static_cast<std::size_t>(got)));
    if (static_cast<std::size_t>(got) < orderchunk) break;
  }
  endorder(c);
  return std::nullopt;
}

// The faults of an order file, and that nothing is written.
static ending faulty(const ordercheck& c) {
  ending e{.code = 1, .lines = c.faults};
  const long more = c.faultcount - static_cast<long>(c.faults.size());
  if (more > 0) e.lines.push_back("plintago: " + std::to_string(more) + (more == 1 ? " more fault" : " more faults"));
  e.lines.push_back("plintago: the order is not applied; nothing written");
  return e;
}

ending orderareas(host& h, const arguments& a) {
  arealist list;
  if (std::optional<ending> failed = loadheadless(h, a, list)) return *failed;
  ordercheck c = startorder(list, a.orderfile == "-" ? "(standard input)" : a.orderfile);
  if (std::optional<ending> failed = readorder(a, c)) return *failed;
  if (c.faultcount > 0) return faulty(c);
  // Position i takes the area the i-th line names, with the record number
  // it was loaded with.
  std::vector<arearec> areas;
  areas.reserve(list.areas.size());
  for (uint16_t pos : c.neworder) areas.push_back(list.area(pos));
  list.areas = std::move(areas);
  return saveheadless(h, list, a, false);
}

}  // namespace plintago
