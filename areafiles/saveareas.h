// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the list's present order, in one transaction.
// Every mode saves through saveareas and decides from its outcome what
// to show.
#pragma once

#include <cstddef>
#include <string>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/savesystem.h"

namespace plintago {

// What a save did.
struct saveoutcome {
  enum kind : uint8_t {
    saved,      // the new list is in place, the loaded file is the backup
    unchanged,  // the order is as loaded: nothing written, the older backup kept
    refused,    // the list file changed since the load: nothing written
    failed,     // a step failed: see err, step, file and asbefore
  } result = unchanged;
  seltype sel = fareas;
  int moved = 0;            // areas in a new place (unchanged: 0)
  int total = 0;            // areas in the list
  std::size_t trailing = 0; // bytes behind the last whole record, kept in the backup only
                            // (saved: of the file as the save found it)
  std::string backup;       // the backup's name as the host holds it ("FAREAS.BAK", "fareas.bak")
  std::string generation;   // saved: the list as loaded kept in the history directory, as the lines
                            // name it ("plintago-history/FAREAS.20261225T101500Z.DAT"); "" when none
  std::string historywhy;   // saved, with generations on: why none was kept, or why an older one
                            // could not be removed ("/srv/bbs/plintago-history is not a directory")
  int keep = 0;             // the generations of each list the host keeps (host::keep); 0: none
  std::string why;          // refused: how the list changed ("it holds 41 areas, 40 were loaded",
                            // "another program wrote to it during the save")
  int err = 0;              // failed: the errno, 100 for a short read, 101 for a short write,
                            // 203 for memory
  std::string step;         // failed: what was being done ("writing <bbsdir>.FAREAS.DAT.plintago-4711.tmp")
  std::string file;         // failed: the file it concerned, as the messages show it
  bool asbefore = true;     // failed or refused: both names hold what they held before, the older
                            // backup included; false when the new list was in place already (a
                            // step of the end failed) or could not be undone
};

// Saves list in h through the calls of sys. An order equal to the list as
// loaded (list.movedareas() 0) writes nothing and touches no file
// (unchanged). Otherwise the list file is read again, block by block, and
// checked against the list (as many whole records, and the name and group
// of each as loaded); the records written are those it holds now (fields
// other than the name and the group may have changed since the load), and
// list.bytes takes them, its trailing part included. A save whose new list
// stays leaves h's open mode read-only (read-write for an empty list).
// With h.keep above 0 the list as loaded is also kept as a generation in
// the history directory (areafiles/history.h), and the oldest beyond
// h.keep are removed; a generation that cannot be kept does not fail the
// save, and the outcome says why (generation, historywhy).
// Memory that runs out inside is a failure like any other (203). Signals
// that would end the program wait until it is done (signalhold); the
// caller may hold them longer, around the report of the outcome. Nothing
// is left open, and no name the save made remains, whatever the outcome.
saveoutcome saveareas(host& h, arealist& list, const savesystem& sys = realsystem);

// What saveareas would do, for a dry run, reading only: saved (as "would
// be saved"; trailing that of the file now), unchanged, refused with why,
// or failed when the list file cannot be read.
saveoutcome predictsave(const host& h, const arealist& list);

}  // namespace plintago
