// The record of the saves that succeeded in this run.
#include "areafiles/savenotes.h"

#include <sys/stat.h>

#include "areafiles/areas.h"
#include "areafiles/filelayer.h"
#include "shell/program.h"

namespace plintago {

// Counts the areas a successful save moved and the leftover bytes in its backup, keeping one note
// per list, picked by sel.
savenote savenotes[2];

int movedareas() {
  int moved = 0;
  for (int i = 1; i <= areacount; ++i) moved += areas[i]->recno != i;
  return moved;
}

void notesaved() {
  savenote& n = savenotes[sel];
  n.saved = true;
  n.moved = movedareas();
  n.total = areacount;
  struct stat st;
  // A nonzero remainder outlasts later saves: were records 100 bytes, 1050 would give 50.
  if (n.dropped == 0 && stat(hostfile(backupname()).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    n.dropped = static_cast<std::size_t>(st.st_size) % recsize();
}

}  // namespace plintago
