// The host: the layouts of its two lists, the host value made from
// CONCORD, its paths as the system takes them, and its file names found in
// any case.
#include "areafiles/host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace plintago {

static const listlayout layouts[2] = {
    {"FAREAS.DAT", "FAREAS.BAK", "fareas", 391, 8, 296},
    {"MAREAS.DAT", "MAREAS.BAK", "mareas", 405, 89, 163},
};

const listlayout& layoutof(seltype sel) { return layouts[sel == mareas ? 1 : 0]; }

std::string syspath(const std::string& path) {
  std::string sys = path;
  std::replace(sys.begin(), sys.end(), '\\', '/');
  return sys;
}

std::string sysdirof(const std::string& sys) {
  std::size_t slash = sys.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return sys.substr(0, slash);
}

host makehost(const std::string& concord) {
  host h;
  h.bbsdir = concord;
  if (h.bbsdir.empty() || (h.bbsdir.back() != '\\' && h.bbsdir.size() < 255)) h.bbsdir += '\\';
  // The directory of a host file: for the usual bbsdir, which ends in a
  // backslash, bbsdir itself; for a 255-character value that had no room
  // for one, the directory its last part lies in, as the host's own
  // programs, which put the file name right behind bbsdir, find it.
  h.dir = sysdirof(syspath(h.bbsdir + "x"));
  return h;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameignoringcase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string casematches(const std::string& dir, std::string_view name, int& count) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (sameignoringcase(e->d_name, name)) found.push_back(e->d_name);
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  count = static_cast<int>(found.size());
  std::string names;
  for (auto& n : found) names += (names.empty() ? "" : ", ") + n;
  return names;
}

std::string host::file(std::string_view name) const {
  const std::string sys = syspath(shown(name));
  struct stat st;
  // The exact name first: most hosts hold nothing else, and it needs no
  // look through the directory.
  if (lstat(sys.c_str(), &st) == 0 || errno != ENOENT) return sys;
  const std::size_t slash = sys.rfind('/');
  const std::string base = slash == std::string::npos ? sys : sys.substr(slash + 1);
  int count;
  std::string found = casematches(sysdirof(sys), base, count);
  if (count != 1) return sys;
  return slash == std::string::npos ? found : sys.substr(0, slash + 1) + found;
}

}  // namespace plintago
