// --order: the list takes the order an order file gives, through the
// editor's load and save; a partial order places the areas it names and
// leaves the others in their order. The list is loaded before the file is
// read, so that an order made from an older state of the list shows as
// faults, and the save finds a list changed while the file was read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/ownedfd.h"
#include "console/fatal.h"
#include "shell/modes.h"
#include "shell/ordertext.h"
#include "shell/reports.h"

namespace plintago {

// The pieces in which the order file is read.
static constexpr std::size_t orderchunk = 64 * 1024;
// The most an order file is read: a line for each area of the largest list
// (maxareas), in bytes that such lines never come near. A file that goes on
// past either (a device, an endless pipe) is read no further.
static constexpr std::size_t orderbytes = std::size_t{64} << 20;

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
  const std::string notapplied = "; the order is not applied; nothing written";
  for (std::size_t total = 0;;) {
    long got = readupto(fd, buf.get(), orderchunk, -1);
    if (got < 0) return cannotread(c.name, errno);
    feedorder(c, std::string_view(buf.get(), static_cast<std::size_t>(got)));
    total += static_cast<std::size_t>(got);
    if (c.arealines > maxareas)
      return saying(1, "plintago: " + c.name + " names more than " + std::to_string(maxareas) +
                           " areas, more than a list can hold" + notapplied);
    if (total > orderbytes)
      return saying(1, "plintago: " + c.name + " holds more than " + std::to_string(orderbytes >> 20) +
                           " MiB, more than an order of " + std::to_string(maxareas) + " areas needs" + notapplied);
    if (c.utf16 || static_cast<std::size_t>(got) < orderchunk) break;
  }
  endorder(c);
  return std::nullopt;
}

// The faults of an order file, what most likely caused them, and that
// nothing is written.
static ending faulty(const arguments& a, const ordercheck& c) {
  ending e{.code = 1, .lines = c.faults};
  const long more = c.faultcount - static_cast<long>(c.faults.size());
  if (more > 0) e.lines.push_back("plintago: " + std::to_string(more) + (more == 1 ? " more fault" : " more faults"));
  if (looksstale(c)) {
    const bool fromstdin = a.orderfile == "-";
    const std::string file = fromstdin ? "the order" : a.orderfile;
    const int held = c.list.areacount();
    e.lines.push_back("plintago: the list has changed since " + (fromstdin ? "the order on standard input" : file) +
                      " was made (it holds " + std::to_string(held) + (held == 1 ? " area, " : " areas, ") + file +
                      " names " + std::to_string(c.arealines) + "); make it again with plintago --list " +
                      layoutof(a.sel).word);
  }
  e.lines.push_back("plintago: the order is not applied; nothing written");
  return e;
}

static ending ordering(host& h, const arguments& a) {
  // Read from the terminal, the order would wait for lines typed blind.
  if (a.orderfile == "-" && isatty(0))
    return saying(2, "plintago: --order reads the order from a file or a pipe, not from the terminal");
  arealist list;
  if (std::optional<ending> failed = loadheadless(h, a, list)) return *failed;
  ordercheck c = startorder(list, a.orderfile == "-" ? "(standard input)" : a.orderfile, !a.partial);
  if (std::optional<ending> failed = readorder(a, c)) return *failed;
  if (c.utf16) return saying(1, "plintago: " + c.name + " is UTF-16; save it as UTF-8 (iconv -f UTF-16 -t UTF-8)");
  if (c.faultcount > 0) return faulty(a, c);
  // Position i takes the area the i-th line names, with the record number
  // it was loaded with; of a partial order, the areas it does not name
  // keep their present order, behind those it names (or with --last in
  // front of them).
  std::vector<uint16_t> from;
  from.reserve(list.areas.size());
  auto unnamed = [&] {
    for (uint16_t pos = 1; pos <= list.areacount(); ++pos)
      if (c.namedon[pos] == 0) from.push_back(pos);
  };
  if (a.partial && a.last) unnamed();
  from.insert(from.end(), c.neworder.begin(), c.neworder.end());
  if (a.partial && !a.last) unnamed();
  list.reorder(from);
  return saveheadless(h, list, a, false);
}

ending orderareas(host& h, const arguments& a) {
  return inphase(headlessphase(h, a), [&] { return ordering(h, a); });
}

}  // namespace plintago
