// Saving a list: the loaded list file becomes the backup and a new list
// file holds its records in the list's present order, in one transaction.
// Every mode saves through saveareas and decides from its outcome what
// to show.
#pragma once

#include <cstddef>
#include <cstdint>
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
  int moved = 0;            // areas moved (arealist::movedareas; unchanged: 0)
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
                            // "another program wrote to it during the save"); failed: words that
                            // say more than the errno's ("another plintago (pid 4711) is saving
                            // this host"), or ""
  int err = 0;              // failed: the errno, 100 for a short read, 101 for a short write,
                            // 203 for memory
  std::string step;         // failed: what was being done ("writing the new list for <bbsdir>FAREAS.DAT")
  std::string file;         // failed: the list or backup file it concerned, as the messages show it
  bool asbefore = true;     // failed or refused: both names hold what they held before, the older
                            // backup included; false when the new list was in place already (a
                            // step of the end failed) or could not be undone
  enum listkind : uint8_t {
    loadedlist,  // the list as loaded; with asbefore false, an in-place save's backup (the list as
                 // loaded) took the place of the older backup
    newlist,     // the new list, beside the backup of the loaded one
    partlist,    // an in-place save could not put the list back: it holds part of the new order,
                 // the backup holds the list as loaded, and the next run puts it back
  } listnow = loadedlist;   // failed: what the list name holds
  std::string notkept;      // failed or refused: the list was put back as a copy, which lacks these
                            // of the loaded file's owner, group, permissions, ACL and extended
                            // attributes ("its ACL and its extended attribute user.note"), or ""
  bool inplace = false;     // saved (or would be): the records written over the list's own, which
                            // keeps its owner, group and other links; the backup is a copy
};

// Saves list in h through the calls of sys. An order equal to the list as
// loaded (list.movedareas() 0) writes nothing and touches no file
// (unchanged). Otherwise the list file is read again, block by block, and
// checked against the list (the same size to the byte, and the name and
// group of each record as loaded); the records written are those it holds
// now (fields other than the name and the group may have changed since
// the load), and list.bytes takes them, its trailing part included. The
// new list is a new file with exactly the loaded one's owner, group,
// attributes and mode, or, where the user cannot give a new file those or
// the list has other links, the list's own file rewritten in place
// (outcome.inplace). A save whose new list stays leaves h's open mode
// read-only (read-write for an empty list).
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
// be saved", inplace for the route; trailing that of the file now),
// unchanged, refused with why (a change, the mark of a save in place that
// died, a list that leads to the backup's file), or failed with the step a
// real save would fail at before it writes (a list or a directory that
// cannot be written, a directory or anything but a file as the backup, a
// backup another user holds in a sticky directory).
saveoutcome predictsave(const host& h, const arealist& list);

}  // namespace plintago
