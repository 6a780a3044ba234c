// The lines about the editor's saves of a run, as the outcomes of the
// saves give them: one account per save, in order, and for each list the
// backup named only by the save whose backup is still there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/reports.h"

namespace {

using plintago::saveoutcome;

// The total is fixed at 40, which is where the "of 40 areas" in the expected lines comes from. The
// cases give only result for outcomes that wrote nothing or failed, so moved and trailing stay 0
// there.
saveoutcome outcome(plintago::seltype sel, saveoutcome::kind result, int moved = 0, std::size_t trailing = 0) {
  saveoutcome out;
  out.sel = sel;
  out.result = result;
  out.moved = moved;
  out.total = 40;
  out.trailing = trailing;
  return out;
}

// An unchanged save that found a backup there.
saveoutcome kept(saveoutcome out) {
  out.backupthere = true;
  return out;
}

using lines = std::vector<std::string>;
lines operator+(lines a, const lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const lines fsaved = {"plintago: FAREAS.DAT saved: 3 areas moved; undo: plintago --restore fareas",
                      "plintago: the list as it was is in FAREAS.BAK"};
const lines freplaced = {"plintago: FAREAS.DAT saved: 3 areas moved",
                         "plintago: a later save of FAREAS.DAT replaced the backup of this one"};
// The ending about the kept backup is expected only when an earlier save of the list made one. The
// case that begins with an unchanged outcome expects the line without it.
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
      {"one save", {outcome(fareas, saveoutcome::saved, 3)}, fsaved},
      {"a save, then the order as loaded",
       {outcome(fareas, saveoutcome::saved, 3), kept(outcome(fareas, saveoutcome::unchanged))},
       fsaved + lines{fkept}},
      {"the order as loaded, a backup there", {kept(outcome(fareas, saveoutcome::unchanged))}, {fkept}},
      {"the order as loaded, no backup there",
       {outcome(fareas, saveoutcome::unchanged)},
       {"plintago: FAREAS.DAT: the order is as loaded; nothing written"}},
      {"the order as loaded, then a save",
       {kept(outcome(fareas, saveoutcome::unchanged)), outcome(fareas, saveoutcome::saved, 3)},
       lines{"plintago: FAREAS.DAT: the order is as loaded; nothing written"} + fsaved},
      {"two saves of a list, one of the other between",
       {outcome(fareas, saveoutcome::saved, 3), outcome(mareas, saveoutcome::saved, 1),
        outcome(fareas, saveoutcome::saved, 3)},
       freplaced +
           lines{"plintago: MAREAS.DAT saved: 1 area moved; undo: plintago --restore mareas",
                 "plintago: the list as it was is in MAREAS.BAK"} +
           fsaved},
      {"a list changed meanwhile, then a save that failed with the new list in place",
       {outcome(fareas, saveoutcome::saved, 3), outcome(mareas, saveoutcome::refused),
        outcome(fareas, saveoutcome::failed)},
       freplaced + lines{"plintago: MAREAS.DAT changed since it was loaded: not saved"}},
      {"a trailing part, its backup replaced",
       {outcome(fareas, saveoutcome::saved, 3, 1), outcome(fareas, saveoutcome::saved, 3)},
       freplaced +
           lines{"plintago: the 1 byte past its last record was kept in FAREAS.BAK only: in no file now"} +
           fsaved},
      {"a trailing part, its backup still there",
       {outcome(fareas, saveoutcome::saved, 3, 12)},
       fsaved + lines{"plintago: the 12 bytes past the last whole record of FAREAS.DAT are kept in FAREAS.BAK only"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plintago::savenotes(c.saves), c.said);
  }
}

// Every line of a save's report fits 100 columns, also with the longest
// words it has: five-digit counts, a generation, a save in place, a
// trailing part, a generation that could not be kept in a host directory
// of 20 characters, and a reason the system words at length.
TEST(SaveNotes, EveryLineFitsOneHundredColumns) {
  const std::string dir = "/srv/bbs/fidonet/hub";  // 20 characters
  ASSERT_EQ(dir.size(), 20u);
  auto full = [&](plintago::seltype sel, int moved) {
    saveoutcome out = outcome(sel, saveoutcome::saved, moved, 390);
    out.total = 15000;
    out.keep = 20;
    out.inplace = true;
    out.generation = std::string("plintago-history/") + (sel == plintago::fareas ? "FAREAS" : "MAREAS") +
                     ".20261225T101500Z-12.DAT";
    out.historywhy = "removing the older generation " + dir + "/plintago-history/FAREAS.20261224T101500Z.DAT: "
                     "Structure needs cleaning";
    return out;
  };
  saveoutcome nogeneration = full(plintago::fareas, 14999);
  nogeneration.generation.clear();
  nogeneration.historywhy = dir + "/plintago-history is not a directory";
  const std::vector<saveoutcome> saves = {full(plintago::fareas, 14999), full(plintago::mareas, 10000), nogeneration,
                                          full(plintago::fareas, 12345)};
  const lines said = plintago::savenotes(saves);
  ASSERT_GE(said.size(), 10u);
  EXPECT_EQ(said.back(), "plintago: the 390 bytes past the last whole record of FAREAS.DAT are kept in FAREAS.BAK only");
  for (const std::string& line : said) EXPECT_LE(line.size(), 100u) << line;
  // Only the reason too long for one line goes on behind two blanks.
  int wrapped = 0;
  for (const std::string& line : said) wrapped += line.rfind("  ", 0) == 0;
  EXPECT_EQ(wrapped, 2);
}

// The lines of a save that failed fit as well.
TEST(SaveNotes, TheLinesOfAFailedSaveFitOneHundredColumns) {
  const plintago::host h = plintago::makehost("/srv/bbs/fidonet/hub");
  for (auto listnow : {saveoutcome::loadedlist, saveoutcome::newlist, saveoutcome::partlist}) {
    for (plintago::seltype sel : {plintago::fareas, plintago::mareas}) {
      saveoutcome out = outcome(sel, saveoutcome::failed);
      out.asbefore = false;
      out.listnow = listnow;
      for (const std::string& line : plintago::failedlines(h, out)) EXPECT_LE(line.size(), 100u) << line;
      out.why = "another plintago (pid 4194303) is saving this host";
      for (const std::string& line : plintago::failedlines(h, out)) EXPECT_LE(line.size(), 100u) << line;
    }
  }
}

TEST(SaveNotes, AFailureSaysAsTheyWereOnlyWhereTheListKeptEverything) {
  // A way back that put the list back as a copy without some of its
  // attributes says which, in place of "as they were".
  plintago::host h = plintago::makehost("/srv/bbs");
  struct {
    const char* what;
    std::string notkept;
    std::vector<std::string> said;
  } cases[] = {
      {"everything kept", "", {"plintago: FAREAS.DAT not saved; FAREAS.DAT and FAREAS.BAK are as they were"}},
      // Wider than 100 columns: it goes on behind two blanks.
      {"the ACL and an attribute lost", "its ACL and its extended attribute user.note",
       {"plintago: FAREAS.DAT not saved; FAREAS.DAT holds the list as it was, but as a copy put back without",
        "  its ACL and its extended attribute user.note; FAREAS.BAK is as it was"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    saveoutcome out = outcome(plintago::fareas, saveoutcome::failed);
    out.err = 5;
    out.step = "removing the older backup";
    out.asbefore = true;
    out.notkept = c.notkept;
    EXPECT_EQ(plintago::failedlines(h, out), c.said);
  }
}
