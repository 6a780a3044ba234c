// The names a save makes beside the host's files, none of which the host
// ever makes: temporaries, "." stem ".plintago-" pid ".tmp" (a later
// attempt of the same process has "-" attempt behind the pid; a copy is
// written under ".part" in the place of ".tmp" until it is whole), and,
// while a list is rewritten in place, the mark "." list ".plintago-" pid
// ".mark", whose text names the files it stands for. The format is a
// promise to every later run, which must know an older run's leftovers by
// it; only this file makes and reads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "areafiles/host.h"

namespace plintago {

// The kinds of names a save makes, by the stem behind the leading dot.
enum savenamekind : uint8_t {
  newlisttemp,    // "FAREAS.DAT" ... ".tmp": the new list, or after the exchange the loaded file
  backuptemp,     // "FAREAS.BAK" ... ".tmp": the loaded file's second name or copy, or the older backup
  oldertemp,      // "FAREAS.BAK.old" ... ".tmp": the older backup, kept where names cannot be exchanged
  partcopy,       // "FAREAS.BAK" or "FAREAS.BAK.old" ... ".part": a copy being written, never whole
  inplacemark,    // "FAREAS.DAT" ... ".mark": the list is being rewritten in place
};
// The name a save of process pid makes for stem ("FAREAS.DAT",
// "FAREAS.BAK", "FAREAS.BAK.old"), attempt 0 the first, ending in ending
// (".tmp"; ".part" for a copy until it is whole; ".mark" for the mark).
std::string savename(const std::string& stem, pid_t pid, int attempt = 0, const char* ending = ".tmp");
// What a directory entry called name is, when a save of this program made
// it: its list, kind and process. False for every other name.
bool parsesavename(const std::string& name, seltype& sel, savenamekind& kind, pid_t& pid);

// The mark of an in-place save: the list's own file, which the save
// rewrites, and the file that holds the list as loaded (the backup, or the
// copy that is to become it) with its size. A run puts the list back only
// while both are still those files.
struct inplacemarktext {
  dev_t listdev = 0;  // the list's file
  ino_t listino = 0;
  dev_t dev = 0;      // the list as loaded
  ino_t ino = 0;
  off_t size = 0;
};
std::string marktext(const inplacemarktext& m);
bool parsemark(const std::string& text, inplacemarktext& m);

}  // namespace plintago
