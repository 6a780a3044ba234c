// The format of the names a save makes beside the host's files, and of
// the mark of an in-place save; see savenameformat.h.
#include "areafiles/savenameformat.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plintago {

std::string savename(const std::string& stem, pid_t pid, int attempt, const char* ending) {
  return "." + stem + ".plintago-" + std::to_string(pid) + (attempt ? "-" + std::to_string(attempt) : "") + ending;
}

// Digits from at up to a character that is not one: their value, at moved
// behind them; false when there are none or too many.
static bool number(const std::string& s, std::size_t& at, long& value) {
  std::size_t start = at;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 10) value = value * 10 + (s[at++] - '0');
  return at > start && (at == s.size() || s[at] < '0' || s[at] > '9');
}

bool parsesavename(const std::string& name, seltype& sel, savenamekind& kind, pid_t& pid) {
  static const struct {
    const char* stem;
    seltype sel;
    savenamekind kind;
  } stems[] = {
      {".FAREAS.BAK.old.plintago-", fareas, oldertemp}, {".MAREAS.BAK.old.plintago-", mareas, oldertemp},
      {".FAREAS.BAK.plintago-", fareas, backuptemp},    {".MAREAS.BAK.plintago-", mareas, backuptemp},
      {".FAREAS.DAT.plintago-", fareas, newlisttemp},   {".MAREAS.DAT.plintago-", mareas, newlisttemp},
  };
  for (const auto& s : stems) {
    const std::size_t len = std::strlen(s.stem);
    if (name.compare(0, len, s.stem) != 0) continue;
    std::size_t at = len;
    long value;
    if (!number(name, at, value) || value <= 0) return false;
    long attempt;
    if (at < name.size() && name[at] == '-' && !number(name, ++at, attempt)) return false;
    const std::string ending = name.substr(at);
    if (ending == ".mark" && s.kind == newlisttemp) {
      kind = inplacemark;
    } else if (ending == ".part" && s.kind != newlisttemp) {
      kind = partcopy;
    } else if (ending == ".tmp") {
      kind = s.kind;
    } else {
      return false;
    }
    sel = s.sel;
    pid = static_cast<pid_t>(value);
    return true;
  }
  return false;
}

static std::string fileid(dev_t dev, ino_t ino) {
  return std::to_string(static_cast<unsigned long long>(dev)) + ":" + std::to_string(static_cast<unsigned long long>(ino));
}

std::string marktext(const inplacemarktext& m) {
  return "plintago in-place save: the list is file " + fileid(m.listdev, m.listino) + "; the list as loaded is file " +
         fileid(m.dev, m.ino) + " of " + std::to_string(static_cast<long long>(m.size)) + " bytes\n";
}

bool parsemark(const std::string& text, inplacemarktext& m) {
  unsigned long long ldev = 0, lino = 0, dev = 0, ino = 0;
  long long size = -1;
  char end = 0;
  if (std::sscanf(text.c_str(),
                  "plintago in-place save: the list is file %llu:%llu; the list as loaded is file %llu:%llu of %lld "
                  "bytes%c",
                  &ldev, &lino, &dev, &ino, &size, &end) != 6 ||
      end != '\n' || size < 0)
    return false;
  m.listdev = static_cast<dev_t>(ldev);
  m.listino = static_cast<ino_t>(lino);
  m.dev = static_cast<dev_t>(dev);
  m.ino = static_cast<ino_t>(ino);
  m.size = static_cast<off_t>(size);
  return true;
}

}  // namespace plintago
