// The lines about the editor's saves of a run, as the outcomes of the
// saves give them: one account per save, in order, and for each list the
// backup named only by the save whose backup is still there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"

namespace {

using plintago::saveoutcome;

saveoutcome outcome(plintago::seltype sel, saveoutcome::kind result, int moved = 0, std::size_t trailing = 0) {
  saveoutcome out;
  out.sel = sel;
  out.result = result;
  out.moved = moved;
  out.total = 40;
  out.trailing = trailing;
  return out;
}

const std::string fsaved = "plintago: FAREAS.DAT saved, 3 of 40 areas in a new place; the list as it was is in "
                           "FAREAS.BAK; plintago --restore fareas puts it back";
const std::string freplaced = "plintago: FAREAS.DAT saved, 3 of 40 areas in a new place; a later save replaced its backup";
const std::string fkept = "plintago: FAREAS.DAT: the order is as loaded; nothing written, FAREAS.BAK kept";

}  // namespace

TEST(SaveNotes, OneAccountPerSaveAndTheBackupNamedWhereItStillIs) {
  using plintago::fareas;
  using plintago::mareas;
  struct {
    const char* what;
    std::vector<saveoutcome> saves;
    std::vector<std::string> said;
  } cases[] = {
      {"no save", {}, {}},
      {"one save", {outcome(fareas, saveoutcome::saved, 3)}, {fsaved}},
      {"a save, then the order as loaded",
       {outcome(fareas, saveoutcome::saved, 3), outcome(fareas, saveoutcome::unchanged)},
       {fsaved, fkept}},
      {"the order as loaded, then a save",
       {outcome(fareas, saveoutcome::unchanged), outcome(fareas, saveoutcome::saved, 3)},
       {"plintago: FAREAS.DAT: the order is as loaded; nothing written", fsaved}},
      {"two saves of a list, one of the other between",
       {outcome(fareas, saveoutcome::saved, 3), outcome(mareas, saveoutcome::saved, 40),
        outcome(fareas, saveoutcome::saved, 3)},
       {freplaced,
        "plintago: MAREAS.DAT saved, 40 of 40 areas in a new place; the list as it was is in MAREAS.BAK; plintago "
        "--restore mareas puts it back",
        fsaved}},
      {"a list changed meanwhile, then a save that failed with the new list in place",
       {outcome(fareas, saveoutcome::saved, 3), outcome(mareas, saveoutcome::refused),
        outcome(fareas, saveoutcome::failed)},
       {freplaced, "plintago: MAREAS.DAT changed since it was loaded: not saved"}},
      {"a trailing part, its backup replaced",
       {outcome(fareas, saveoutcome::saved, 3, 1), outcome(fareas, saveoutcome::saved, 3)},
       {freplaced,
        "plintago: FAREAS.DAT ended in 1 byte that made no whole record; that save kept it in FAREAS.BAK only, and "
        "the later save replaced that file: it is in neither file now",
        fsaved}},
      {"a trailing part, its backup still there",
       {outcome(fareas, saveoutcome::saved, 3, 12)},
       {fsaved, "plintago: FAREAS.DAT ends in 12 bytes that make no whole record; they are kept in FAREAS.BAK, not in "
                "the new FAREAS.DAT"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plintago::savenotes(c.saves), c.said);
  }
}

TEST(SaveNotes, AFailureSaysAsTheyWereOnlyWhereTheListKeptEverything) {
  // A way back that put the list back as a copy without some of its
  // attributes says which, in place of "as they were".
  plintago::host h = plintago::makehost("/srv/bbs");
  struct {
    const char* what;
    std::string notkept;
    std::string said;
  } cases[] = {
      {"everything kept", "", "plintago: FAREAS.DAT not saved; FAREAS.DAT and FAREAS.BAK are as they were"},
      {"the ACL and an attribute lost", "its ACL and its extended attribute user.note",
       "plintago: FAREAS.DAT not saved; FAREAS.DAT holds the list as it was, but as a copy put back without its ACL "
       "and its extended attribute user.note; FAREAS.BAK is as it was"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    saveoutcome out = outcome(plintago::fareas, saveoutcome::failed);
    out.err = 5;
    out.step = "removing the older backup";
    out.asbefore = true;
    out.notkept = c.notkept;
    EXPECT_EQ(plintago::failedlines(h, out), std::vector<std::string>{c.said});
  }
}
