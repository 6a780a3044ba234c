// mkhost DIR [FILEAREAS [MAILAREAS]]
// Writes a sample host directory: FAREAS.DAT and MAREAS.DAT with
// realistic area names and groups (60 file areas and 40 mail areas unless
// told otherwise). The directory is made when it does not exist.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "hostwriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: mkhost DIR [FILEAREAS [MAILAREAS]]\n");
    return 2;
  }
  int nf = argc > 2 ? std::atoi(argv[2]) : 60;
  int nm = argc > 3 ? std::atoi(argv[3]) : 40;
  try {
    std::filesystem::create_directories(argv[1]);
    hostwriter::writesamplehost(argv[1], nf, nm);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkhost: %s\n", e.what());
    return 1;
  }
  return 0;
}
