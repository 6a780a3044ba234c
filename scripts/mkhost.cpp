// mkhost [--force] DIR [FILEAREAS [MAILAREAS]]
// Writes a sample host directory: FAREAS.DAT and MAREAS.DAT with
// realistic area names and groups (60 file areas and 40 mail areas unless
// told otherwise). The directory is made when it does not exist. List
// files already there are a host's own work: they are written over only
// with --force.
#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hostwriter.h"

namespace {

constexpr const char* usage =
    "Usage: mkhost [--force] DIR [FILEAREAS [MAILAREAS]]\n"
    "\n"
    "Writes a sample BBS host into DIR (made when missing): FAREAS.DAT with\n"
    "FILEAREAS file areas (60 unless given) and MAREAS.DAT with MAILAREAS mail\n"
    "areas (40 unless given), each a number from 0 to 15000. List files that\n"
    "DIR holds already are left alone unless --force (or -f) is given.\n"
    "\n"
    "  mkhost /tmp/host && CONCORD=/tmp/host plintago\n";

constexpr int mostareas = 15000;

// A count from the command line: digits only, 0 to 15000; -1 otherwise.
int countof(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return -1;
  const int n = std::stoi(std::string(text));
  return n <= mostareas ? n : -1;
}

// The names in dir that the program would take for a list file: the two
// names in any case of their letters.
std::vector<std::string> listfilesin(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d))
    for (const char* name : {"FAREAS.DAT", "MAREAS.DAT"})
      if (strcasecmp(e->d_name, name) == 0) found.push_back(e->d_name);
  closedir(d);
  return found;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "mkhost: %s; mkhost --help shows the usage\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arg == "--force" || arg == "-f")
      force = true;
    else if (arg.size() > 1 && arg[0] == '-' && arg.find_first_not_of("0123456789", 1) != std::string::npos)
      return refuse("unknown option \"" + arg + "\"");
    else
      words.push_back(arg);
  }
  if (words.empty()) return refuse("the host directory to write is missing");
  if (words.size() > 3) return refuse("unexpected argument \"" + words[3] + "\"");
  const char* what[] = {"", "FILEAREAS", "MAILAREAS"};
  int counts[] = {0, 60, 40};
  for (std::size_t k = 1; k < words.size(); ++k) {
    counts[k] = countof(words[k]);
    if (counts[k] < 0)
      return refuse(std::string(what[k]) + " must be a number from 0 to " + std::to_string(mostareas) + ", not \"" +
                    words[k] + "\"");
  }
  const std::string& dir = words[0];
  if (!force) {
    const std::vector<std::string> there = listfilesin(dir);
    if (!there.empty()) {
      std::fprintf(stderr, "mkhost: %s/%s exists; nothing written (mkhost --force writes over it)\n", dir.c_str(),
                   there[0].c_str());
      return 1;
    }
  }
  try {
    std::filesystem::create_directories(dir);
    hostwriter::writesamplehost(dir, counts[1], counts[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkhost: %s\n", e.what());
    return 1;
  }
  return 0;
}
