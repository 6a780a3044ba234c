// A save of a list file that changed between the load and the save: the
// user's moves are applied only to the list they saw. A list whose record
// count, names or groups differ is not saved and nothing is written; bytes
// the load never read may change and are carried over.
#include "areafiles_harness.h"

namespace {

using namespace aftest;

// The length in bytes of one FAREAS.DAT record; the cuts and offsets for that file are counted in
// it. Records of the mail list are 405 bytes long, so the test on MAREAS.DAT passes that figure
// itself.
constexpr std::size_t size = 391;

// Counts records from 1: record 3 starts at byte 2 * 391 = 782. A k of 0 or one well past the end
// makes substr throw, and a record cut short by the end of the data comes back shorter.
std::string recordof(const std::string& data, int k) {
  return data.substr(static_cast<std::size_t>(k - 1) * size, size);
}

// The list with byte at (0-based, within record k) set to value.
std::string withbyte(std::string data, int k, std::size_t at, char value) {
  // One byte is exchanged for one, so the size and the record count stay as they were and a
  // refusal can't be due to them. Byte 200 of record 5 is byte 4 * 391 + 200 = 1764 of the file.
  // The data came by value, so the caller's list keeps its bytes.
  data.replace(static_cast<std::size_t>(k - 1) * size + at, 1, 1, value);
  return data;
}

struct changecase {
  const char* what;
  std::function<std::string(const std::string&)> change;  // the list file as it is at the save
  // True where the save must go through on the changed file, false where it must be refused.
  bool saved;
};

TEST(ListChanged, OnlyTheListThatWasLoadedIsSaved) {
  std::vector<hostwriter::area> ten = hostwriter::samplefareas(10);
  // Area 7 gets a name of 70 characters and area 8 a group of 6, so that a case below can change
  // stored text beyond the 60 and 3 characters that count. The name's length stands at byte 8 and
  // its text behind it, so 8 + 65 is the 65th character; likewise 296 + 5 is the fifth of the
  // group.
  ten[6].name = "A name of seventy characters, of which the list shows sixty only: 0123";
  ten[7].group = "LONGER";
  const std::string loaded = hostwriter::fareafile(ten);
  // Records 11 to 15 of a longer sample list, to be appended whole or in part.
  const std::string more = hostwriter::fareafile(hostwriter::samplefareas(15)).substr(10 * size);
  const changecase cases[] = {
      {"five records appended", [&](const std::string& d) { return d + more; }, false},
      {"one record appended", [&](const std::string& d) { return d + more.substr(0, size); }, false},
      {"shortened by a record", [](const std::string& d) { return d.substr(0, 9 * size); }, false},
      {"shortened by part of a record", [](const std::string& d) { return d.substr(0, 10 * size - 1); }, false},
      {"emptied", [](const std::string&) { return std::string(); }, false},
      {"records 3 and 4 exchanged",
       [](const std::string& d) { return d.substr(0, 2 * size) + recordof(d, 4) + recordof(d, 3) + d.substr(4 * size); },
       false},
      {"reversed",
       [](const std::string& d) {
         std::string r;
         // The same records in the same number of bytes: a check of the size alone would let this
         // pass.
         for (int k = 10; k >= 1; --k) r += recordof(d, k);
         return r;
       },
       false},
      {"a name's character changed", [](const std::string& d) { return withbyte(d, 5, 8 + 3, 'Z'); }, false},
      {"a name's length changed", [](const std::string& d) { return withbyte(d, 2, 8, 3); }, false},
      {"a group's character changed", [](const std::string& d) { return withbyte(d, 9, 296 + 1, 'Q'); }, false},
      {"a group's length changed", [](const std::string& d) { return withbyte(d, 1, 296, 1); }, false},
      {"a byte between the fields changed", [](const std::string& d) { return withbyte(d, 5, 200, '\x42'); }, true},
      {"the first and the last byte of a record changed",
       [](const std::string& d) { return withbyte(withbyte(d, 10, 0, '\x01'), 10, size - 1, '\x02'); }, true},
      {"a name beyond its 60th character changed", [](const std::string& d) { return withbyte(d, 7, 8 + 65, '!'); },
       true},
      {"a group beyond its 3rd character changed", [](const std::string& d) { return withbyte(d, 8, 296 + 5, '!'); },
       true},
      // Bytes behind the last record, less than one, would be kept in the
      // backup only: a list of another size is refused, to the byte.
      {"trailing bytes added", [](const std::string& d) { return d + std::string(100, '\x33'); }, false},
      {"a partial record appended", [&](const std::string& d) { return d + more.substr(0, 200); }, false},
      {"nothing changed", [](const std::string& d) { return d; }, true},
  };
  // Loaded positions in their new order. No record keeps its place, so a file whose records were
  // left unmoved can't pass for a saved one.
  const std::vector<int> order = {10, 9, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::string older = "an older backup";
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "FAREAS.DAT", loaded);
    // Unlike any list, so finding it afterwards shows that the backup was not replaced.
    writefile(dir / "FAREAS.BAK", older);
    plintago::host h = usehost(dir);
    plintago::arealist list = loadlist(h, plintago::fareas);
    arrange(list, order);
    const std::string now = c.change(loaded);
    // Written after the load and the moves, so the save meets a file that the list in memory was
    // not read from.
    writefile(dir / "FAREAS.DAT", now);
    const plintago::saveoutcome o = save(h, list);
    EXPECT_EQ(o.result == plintago::saveoutcome::refused, !c.saved) << o.why;
    if (c.saved) {
      EXPECT_EQ(o.result, plintago::saveoutcome::saved);
      // Built from the changed file, not the loaded one: a changed byte must travel with its
      // record. Byte 200 of record 5, which moves to place 7, ends up at 6 * 391 + 200 = 2546.
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(now, size, order));
      EXPECT_EQ(readfile(dir / "FAREAS.BAK"), now);
      // The host's open mode differs by outcome: readonly after a save, readwrite after a refusal.
      EXPECT_EQ(h.openmode, plintago::readonly);
      // The list takes the file's bytes as the save found them.
      EXPECT_EQ(list.bytes.view(), now);
      EXPECT_EQ(o.trailing, now.size() % size);
    } else {
      EXPECT_FALSE(o.why.empty());
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), now);
      EXPECT_EQ(readfile(dir / "FAREAS.BAK"), older);
      EXPECT_EQ(h.openmode, plintago::readwrite);
    }
    // Holds for both outcomes: no temporary file may stay behind.
    EXPECT_EQ(listdir(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(ListChanged, TheTrailingPartMayChangeButNotItsLength) {
  // A list that ends in 18 bytes of no record: other bytes there are
  // carried into the backup like the other bytes no screen shows; one
  // byte more or less is refused.
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(4)).substr(0, 4 * size) + std::string(18, 'T');
  // The reason is compared word for word and is empty for a save. The loaded file has 4 * 391 + 18
  // = 1582 bytes; with one more, 1583 % 391 gives the 19 of the message.
  struct { const char* what; std::string now; bool saved; std::string why; } cases[] = {
      {"other bytes", loaded.substr(0, 4 * size) + std::string(18, 'U'), true, ""},
      {"one byte more", loaded + "T", false, "19 bytes follow its last whole record, 18 did at the load"},
      {"one byte less", loaded.substr(0, loaded.size() - 1), false,
       "17 bytes follow its last whole record, 18 did at the load"},
      {"none left", loaded.substr(0, 4 * size), false, "0 bytes follow its last whole record, 18 did at the load"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "FAREAS.DAT", loaded);
    plintago::host h = usehost(dir);
    plintago::arealist list = loadlist(h, plintago::fareas);
    arrange(list, {4, 3, 2, 1});
    writefile(dir / "FAREAS.DAT", c.now);
    const plintago::saveoutcome o = save(h, list);
    EXPECT_EQ(o.result, c.saved ? plintago::saveoutcome::saved : plintago::saveoutcome::refused) << o.why << o.step;
    EXPECT_EQ(o.why, c.why);
    if (c.saved) {
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(c.now, size, {4, 3, 2, 1}));
      EXPECT_EQ(readfile(dir / "FAREAS.BAK"), c.now);
    } else {
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), c.now);
      // This test starts without a backup, so a refusal must not create one.
      EXPECT_EQ(listdir(dir.path), std::set<std::string>{"FAREAS.DAT"});
    }
  }
}

TEST(ListChanged, AListGoneOrReplacedSinceTheLoad) {
  const std::string loaded = hostwriter::mareafile(hostwriter::samplemareas(6));
  // The changes act on the directory, not on the bytes, since a missing file or a directory in its
  // place can't be given as a string.
  struct {
    const char* what;
    std::function<void(const tempdir&)> change;
    bool saved;
    std::set<std::string> names;  // in the directory afterwards
  } cases[] = {
      {"removed", [](const tempdir& d) { unlink((d / "MAREAS.DAT").c_str()); }, false, {}},
      {"replaced by a directory",
       [](const tempdir& d) {
         // The name has to be free first: mkdir fails on one that exists.
         unlink((d / "MAREAS.DAT").c_str());
         mkdir((d / "MAREAS.DAT").c_str(), 0755);
       },
       false, {"MAREAS.DAT"}},
      {"replaced by a copy of itself",
       [&](const tempdir& d) {
         // Removing the name before writing makes a new file instead of overwriting the old one.
         // Its bytes are the same, and the save must accept it.
         unlink((d / "MAREAS.DAT").c_str());
         writefile(d / "MAREAS.DAT", loaded);
       },
       true, {"MAREAS.BAK", "MAREAS.DAT"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "MAREAS.DAT", loaded);
    plintago::host h = usehost(dir);
    plintago::arealist list = loadlist(h, plintago::mareas);
    arrange(list, {6, 5, 4, 3, 2, 1});
    c.change(dir);
    const plintago::saveoutcome o = save(h, list);
    // The two checks together allow just one outcome per case: a result that is neither refused
    // nor saved fails one of them.
    EXPECT_EQ(o.result == plintago::saveoutcome::refused, !c.saved) << o.why;
    EXPECT_EQ(o.result == plintago::saveoutcome::saved, c.saved) << o.step;
    // For the removed list the set is empty: the save must not bring the file back.
    EXPECT_EQ(listdir(dir.path), c.names);
    if (c.saved) {
      EXPECT_EQ(readfile(dir / "MAREAS.DAT"), reordered(loaded, 405, {6, 5, 4, 3, 2, 1}));
      EXPECT_EQ(readfile(dir / "MAREAS.BAK"), loaded);
    }
  }
}

// Sets the time of last change of path to seconds from now (negative:
// before), nanoseconds 123456789 so that the time is fine enough to tell.
void settime(const std::string& path, long seconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec t[2] = {{now.tv_sec + seconds, 123456789}, {now.tv_sec + seconds, 123456789}};
  if (utimensat(AT_FDCWD, path.c_str(), t, 0) != 0) throw std::runtime_error("utimensat failed");
}

TEST(ListChanged, WhereTheTimesCanTellTheSaveReadsTheListNoMore) {
  // The check and the look use what the load read while the file shows
  // the size and times the load saw, and those lie before the load's read:
  // the save makes no read. A time at or after the read (a write in the
  // same tick could leave it equal), or one of whole milliseconds (a file
  // system that keeps no finer ones), is read and compared in full; a
  // change whose time of last change was set back still shows in its
  // status time, and is refused.
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(12));
  struct {
    const char* what;
    long seconds;            // the list's time of last change, from now
    bool wholems;            // ... in whole milliseconds
    bool changedsetback;     // a name changed after the load, its time set back
    int reads;               // the reads of the save (the look reads one byte beyond the list too)
    bool saved;
  } cases[] = {
      {"changed long before the load", -3600, false, false, 0, true},
      {"a time after the load's read", 3600, false, false, 3, true},
      {"a time in whole milliseconds", -3600, true, false, 3, true},
      {"a name changed, its time set back", -3600, false, true, 1, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "FAREAS.DAT", loaded);
    settime(dir / "FAREAS.DAT", c.seconds);
    if (c.wholems) {
      struct stat st = statof(dir / "FAREAS.DAT");
      const struct timespec t[2] = {{st.st_mtim.tv_sec, 5000000}, {st.st_mtim.tv_sec, 5000000}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / "FAREAS.DAT").c_str(), t, 0), 0);
    }
    plintago::host h = usehost(dir);
    plintago::arealist list = loadlist(h, plintago::fareas);
    arrange(list, reversed(12));
    if (c.changedsetback) {
      const struct stat before = statof(dir / "FAREAS.DAT");
      writefile(dir / "FAREAS.DAT", withbyte(loaded, 4, 8 + 2, 'Z'));
      const struct timespec t[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / "FAREAS.DAT").c_str(), t, 0), 0);
    }
    const plintago::saveoutcome o = save(h, list);
    int reads = 0;
    for (const std::string& call : faults.calls()) reads += call == "read";
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(o.result, c.saved ? plintago::saveoutcome::saved : plintago::saveoutcome::refused) << o.why;
    if (c.saved) {
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(loaded, size, reversed(12)));
      EXPECT_EQ(readfile(dir / "FAREAS.BAK"), loaded);
    }
  }
}

TEST(ListChanged, ASaveAfterARefusedOneSaves) {
  // The note of a refused save holds for that save alone.
  tempdir dir;
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(3));
  writefile(dir / "FAREAS.DAT", loaded);
  plintago::host h = usehost(dir);
  plintago::arealist list = loadlist(h, plintago::fareas);
  arrange(list, {3, 2, 1});
  // A copy of record 1 behind the three loaded ones makes the fourth area that the reason names.
  writefile(dir / "FAREAS.DAT", loaded + loaded.substr(0, size));
  plintago::saveoutcome o = save(h, list);
  ASSERT_EQ(o.result, plintago::saveoutcome::refused);
  EXPECT_EQ(o.why, "it holds 4 areas, 3 were loaded");
  writefile(dir / "FAREAS.DAT", loaded);
  // The list is loaded and arranged anew, but the host is the one the refused save used, so a
  // refusal still noted there would show in the second save.
  list = loadlist(h, plintago::fareas);
  arrange(list, {3, 2, 1});
  o = save(h, list);
  EXPECT_EQ(o.result, plintago::saveoutcome::saved);
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(loaded, size, {3, 2, 1}));
  EXPECT_EQ(readfile(dir / "FAREAS.BAK"), loaded);
}

}  // namespace
