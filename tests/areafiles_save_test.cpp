// Saving a list: the new list file byte for byte in the order of the
// areas, the loaded file kept whole as the backup, older backups of every
// kind replaced, the new file's owner and permissions, the open mode that a
// save leaves behind, and an order as loaded that writes nothing.
#include "areafiles_harness.h"

namespace {

using namespace aftest;

// One save as a visit makes it: load, move, save.
struct savedhost {
  tempdir dir;
  plintago::seltype sel;
  std::string loaded;
  ino_t loadedinode = 0;
  plintago::openmodetype mode = plintago::readwrite;  // the open mode of the load
  plintago::saveoutcome outcome;                      // the last save's
  savedhost(plintago::seltype s, const std::string& data) : sel(s), loaded(data) {
    writefile(dir / listfile(s), data);
    loadedinode = statof(dir / listfile(s)).st_ino;
  }
  void save(const std::vector<int>& order) {
    plintago::host h = usehost(dir);
    h.openmode = mode;
    plintago::arealist list = loadlist(h, sel);
    arrange(list, order);
    outcome = aftest::save(h, list);
  }
  std::string list() const { return readfile(dir / listfile(sel)); }
  std::string backup() const { return readfile(dir / backupfile(sel)); }
};

TEST(ListSave, NewListHoldsTheRecordsInTheNewOrder) {
  const std::string long75 = "A name of seventy-five characters, all kept in the file " + std::string(19, '+');
  std::vector<hostwriter::area> ten = hostwriter::samplefareas(10);
  ten[4].name = long75;
  struct { const char* what; plintago::seltype sel; int records; std::size_t extra; std::vector<int> order; } cases[] = {
      {"exchange 1 and 2 of 3", plintago::fareas, 3, 0, {2, 1, 3}},
      {"exchange 1 and 2 of 3", plintago::mareas, 3, 0, {2, 1, 3}},
      {"block 5..7 to the top", plintago::fareas, 10, 0, {5, 6, 7, 1, 2, 3, 4, 8, 9, 10}},
      {"block 1..2 to the end", plintago::mareas, 10, 0, {3, 4, 5, 6, 7, 8, 9, 10, 1, 2}},
      {"reversed", plintago::fareas, 10, 0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"exchanged, trailing part", plintago::fareas, 2, 18, {2, 1}},
      {"exchanged, trailing part", plintago::mareas, 2, 404, {2, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + listfile(c.sel));
    std::vector<hostwriter::area> a(ten.begin(), ten.begin() + c.records + 1);
    std::string data = listdata(c.sel, a);
    data.resize(static_cast<std::size_t>(c.records) * recsize(c.sel) + c.extra);
    savedhost h(c.sel, data);
    h.save(c.order);
    EXPECT_EQ(h.outcome.result, plintago::saveoutcome::saved) << h.outcome.step << h.outcome.why;
    EXPECT_EQ(h.outcome.trailing, c.extra);
    EXPECT_EQ(h.outcome.backup, backupfile(c.sel));
    EXPECT_EQ(h.list(), reordered(data, recsize(c.sel), c.order));
    EXPECT_EQ(h.backup(), data);
    EXPECT_EQ(statof(h.dir / backupfile(c.sel)).st_ino, h.loadedinode);
    EXPECT_NE(statof(h.dir / listfile(c.sel)).st_ino, h.loadedinode);
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{listfile(c.sel), backupfile(c.sel)}));
  }
}

std::vector<int> upto(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

TEST(ListSave, AnOrderAsLoadedWritesNothing) {
  // Nothing moved (every area in its place as loaded): no file is written
  // or renamed, and an older backup stays byte for byte; areas moved and
  // moved back count as nothing moved.
  std::vector<hostwriter::area> ten = hostwriter::samplefareas(10);
  const std::string older = "an older backup, kept";
  struct { const char* what; plintago::seltype sel; int records; std::size_t extra; std::vector<int> order; bool older; } cases[] = {
      {"nothing moved", plintago::mareas, 10, 0, upto(10), false},
      {"nothing moved, trailing part", plintago::fareas, 2, 18, {1, 2}, false},
      {"one area", plintago::mareas, 1, 0, {1}, false},
      {"no area", plintago::fareas, 0, 0, {}, false},
      {"no area, 390 bytes", plintago::fareas, 0, 390, {}, false},
      {"nothing moved, an older backup", plintago::fareas, 10, 100, upto(10), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + listfile(c.sel));
    std::vector<hostwriter::area> a(ten.begin(), ten.begin() + c.records + 1);
    std::string data = listdata(c.sel, a);
    data.resize(static_cast<std::size_t>(c.records) * recsize(c.sel) + c.extra);
    savedhost h(c.sel, data);
    std::set<std::string> names = {listfile(c.sel)};
    if (c.older) {
      writefile(h.dir / backupfile(c.sel), older);
      names.insert(backupfile(c.sel));
    }
    const struct stat before = statof(h.dir / listfile(c.sel));
    h.save(c.order);
    EXPECT_EQ(h.outcome.result, plintago::saveoutcome::unchanged);
    EXPECT_EQ(h.outcome.moved, 0);
    EXPECT_EQ(h.outcome.total, c.records);
    EXPECT_EQ(h.outcome.backup, backupfile(c.sel));
    EXPECT_EQ(h.list(), data);
    const struct stat after = statof(h.dir / listfile(c.sel));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (c.older) {
      EXPECT_EQ(h.backup(), older);
    }
    EXPECT_EQ(listdir(h.dir.path), names);
  }
  // Moved away and back: the list as loaded once more.
  savedhost h(plintago::fareas, hostwriter::fareafile(ten));
  writefile(h.dir / "FAREAS.BAK", older);
  plintago::host on = usehost(h.dir);
  plintago::arealist list = loadlist(on, plintago::fareas);
  // Areas 4..7 to the top, then areas 1..3 back in front of them.
  std::rotate(list.areas.begin(), list.areas.begin() + 3, list.areas.begin() + 7);
  // Three areas taken out and put back behind the four undo that.
  EXPECT_EQ(list.movedareas(), 3);
  std::rotate(list.areas.begin(), list.areas.begin() + 4, list.areas.begin() + 7);
  EXPECT_EQ(list.movedareas(), 0);
  EXPECT_EQ(aftest::save(on, list).result, plintago::saveoutcome::unchanged);
  EXPECT_EQ(faults.callcount, 0);
  EXPECT_EQ(h.backup(), older);
  EXPECT_EQ(h.list(), h.loaded);
  EXPECT_EQ(on.openmode, plintago::readwrite);
}

TEST(ListSave, TheOtherListIsLeftAlone) {
  tempdir dir;
  const std::string mail = hostwriter::mareafile(hostwriter::samplemareas(7));
  const std::string file = hostwriter::fareafile(hostwriter::samplefareas(7));
  writefile(dir / "MAREAS.DAT", mail);
  writefile(dir / "FAREAS.DAT", file);
  plintago::host h = usehost(dir);
  plintago::arealist list = loadlist(h, plintago::fareas);
  arrange(list, {7, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(save(h, list).result, plintago::saveoutcome::saved);
  EXPECT_EQ(readfile(dir / "MAREAS.DAT"), mail);
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), reordered(file, 391, {7, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(listdir(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT"}));
}

TEST(ListSave, OlderBackupOfAnyKindIsReplaced) {
  const std::string data = hostwriter::fareafile(hostwriter::samplefareas(5));
  const std::string older = hostwriter::fareafile(hostwriter::samplefareas(2));
  struct { const char* what; std::function<void(const tempdir&)> make; } cases[] = {
      {"read-only file", [&](const tempdir& d) {
         writefile(d / "FAREAS.BAK", older);
         chmod((d / "FAREAS.BAK").c_str(), 0444);
       }},
      {"file without any permission", [&](const tempdir& d) {
         writefile(d / "FAREAS.BAK", older);
         chmod((d / "FAREAS.BAK").c_str(), 0);
       }},
      {"link to a file elsewhere", [&](const tempdir& d) {
         writefile(d / "elsewhere", older);
         symlink((d / "elsewhere").c_str(), (d / "FAREAS.BAK").c_str());
       }},
      {"dangling link", [](const tempdir& d) { symlink((d / "nothing").c_str(), (d / "FAREAS.BAK").c_str()); }},
      // As a save leaves it when the backup was replaced and the list was
      // not, or a sysop's ln: the backup already is the loaded file.
      {"hard link to the list file", [](const tempdir& d) {
         ASSERT_EQ(link((d / "FAREAS.DAT").c_str(), (d / "FAREAS.BAK").c_str()), 0);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    savedhost h(plintago::fareas, data);
    c.make(h.dir);
    h.save({5, 4, 3, 2, 1});
    struct stat bak = statof(h.dir / "FAREAS.BAK");
    EXPECT_TRUE(S_ISREG(bak.st_mode));
    EXPECT_EQ(bak.st_ino, h.loadedinode);
    EXPECT_EQ(h.backup(), data);
    EXPECT_EQ(h.list(), reordered(data, 391, {5, 4, 3, 2, 1}));
    // What a link pointed to is not the backup's business.
    std::set<std::string> names = {"FAREAS.BAK", "FAREAS.DAT"};
    if (listdir(h.dir.path).count("elsewhere")) {
      EXPECT_EQ(readfile(h.dir / "elsewhere"), older);
      names.insert("elsewhere");
    }
    // No temporary name is left behind.
    EXPECT_EQ(listdir(h.dir.path), names);
  }
}

TEST(ListSave, WithoutLinksTheBackupIsAWholeCopy) {
  // A file system that cannot link: the backup is a flushed copy of the
  // whole loaded file, trailing bytes, owner and permissions included, and
  // it replaces an older backup in one step.
  struct { const char* what; int err; bool older; mode_t mode; } cases[] = {
      {"EXDEV, no older backup", EXDEV, false, 0640},
      {"EPERM, an older backup", EPERM, true, 0444},
      {"EOPNOTSUPP, an older backup", EOPNOTSUPP, true, 0600},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = hostwriter::fareafile(hostwriter::samplefareas(9)) + std::string(390, '\x7f');
    savedhost h(plintago::fareas, data);
    if (c.older) writefile(h.dir / "FAREAS.BAK", "an older backup");
    ASSERT_EQ(chmod((h.dir / "FAREAS.DAT").c_str(), c.mode), 0);
    h.mode = plintago::readonly;
    faults.linkrefusal = c.err;
    h.save({9, 8, 7, 6, 5, 4, 3, 2, 1});
    faults.linkrefusal = 0;
    EXPECT_EQ(h.list(), reordered(data, 391, {9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(h.backup(), data);
    struct stat bak = statof(h.dir / "FAREAS.BAK");
    EXPECT_TRUE(S_ISREG(bak.st_mode));
    EXPECT_NE(bak.st_ino, h.loadedinode);
    EXPECT_EQ(bak.st_mode & 07777, c.mode);
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(ListSave, FilesOutsideTheTwoNamesKeepTheirModes) {
  // An older backup that is another name of a file elsewhere: the save
  // replaces the name and leaves that file, its mode, owner and contents
  // alone.
  tempdir outside;
  const std::string theirs = "a file of someone else's";
  struct { const char* what; mode_t mode; bool symbolic; } cases[] = {
      {"symbolic link to a 0600 file", 0600, true},
      {"hard link to a 0444 file", 0444, false},
      {"symbolic link to a 0444 file", 0444, true},
      {"hard link to a 0000 file", 0000, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = outside / (std::string("target") + (c.symbolic ? "s" : "h") + std::to_string(c.mode));
    writefile(target, theirs);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (runasroot()) {
      ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
    }
    const struct stat before = statof(target);
    const std::string data = hostwriter::fareafile(hostwriter::samplefareas(4));
    savedhost h(plintago::fareas, data);
    if (c.symbolic) {
      ASSERT_EQ(symlink(target.c_str(), (h.dir / "FAREAS.BAK").c_str()), 0);
    } else if (link(target.c_str(), (h.dir / "FAREAS.BAK").c_str()) != 0) {
      GTEST_SKIP() << "cannot link across these directories";
    }
    h.save({2, 1, 4, 3});
    const struct stat after = statof(target);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(readfile(target), theirs);
    EXPECT_EQ(h.backup(), data);
    EXPECT_EQ(statof(h.dir / "FAREAS.BAK").st_ino, h.loadedinode);
    EXPECT_EQ(h.list(), reordered(data, 391, {2, 1, 4, 3}));
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

std::string octal(mode_t m) {
  char b[16];
  std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(m));
  return b;
}

TEST(ListSave, NewFileKeepsOwnerAndPermissionsExactly) {
  // A save adds no permission bit: the new list has the mode of the
  // loaded one, the backup too.
  const mode_t modes[] = {0640, 0440, 0400, 0604, 0666, 0444, 0000, 0660, 0755};
  // The process's umask has no say over the new file's permissions.
  mode_t oldmask = umask(077);
  for (mode_t loaded : modes) {
    SCOPED_TRACE(octal(loaded));
    // Only root can load a list it may not write (and save it so).
    if (!runasroot() && (loaded & 0600) != 0600) continue;
    savedhost h(plintago::mareas, hostwriter::mareafile(hostwriter::samplemareas(3)));
    const std::string list = h.dir / "MAREAS.DAT";
    // Root can give the file away, as a host directory owned by the BBS
    // user would have it.
    uid_t owner = runasroot() ? nobody : geteuid();
    gid_t group = runasroot() ? nobody : getegid();
    ASSERT_EQ(chown(list.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(list.c_str(), loaded), 0);
    // The open mode an earlier save of the run leaves.
    h.mode = plintago::readonly;
    h.save({3, 1, 2});
    ASSERT_EQ(h.outcome.result, plintago::saveoutcome::saved) << h.outcome.step;
    EXPECT_FALSE(h.outcome.inplace);
    struct stat made = statof(list), bak = statof(h.dir / "MAREAS.BAK");
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, loaded);
    EXPECT_EQ(made.st_uid, owner);
    EXPECT_EQ(made.st_gid, group);
    EXPECT_EQ(bak.st_mode & 07777, loaded);
    EXPECT_EQ(bak.st_uid, owner);
  }
  umask(oldmask);
}

TEST(ListSave, OpenModeAfterwards) {
  // The counts of the lists saved in turn, each reversed; an order as
  // loaded (a list of one area) saves nothing and leaves the mode alone.
  struct { const char* what; std::vector<int> counts; plintago::openmodetype after; } cases[] = {
      {"a save of a list", {3}, plintago::readonly},
      {"a save of an empty list", {0}, plintago::readwrite},
      {"an empty list after a list", {3, 0}, plintago::readonly},
      {"a list after an empty list", {0, 3}, plintago::readonly},
      {"an order as loaded", {1}, plintago::readwrite},
      {"an order as loaded after a list", {3, 1}, plintago::readonly},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    plintago::host h = usehost(dir);
    EXPECT_EQ(h.openmode, plintago::readwrite);
    for (int n : c.counts) {
      writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(n)));
      plintago::arealist list = loadlist(h, plintago::fareas);
      std::reverse(list.areas.begin(), list.areas.end());
      save(h, list);
    }
    EXPECT_EQ(h.openmode, c.after);
  }
}

}  // namespace

namespace {

TEST(ListSave, ExistingFileWithTheTemporaryNameIsLeftAlone) {
  // Left behind, say, by a run that was killed and had this process id.
  const std::string data = hostwriter::fareafile(hostwriter::samplefareas(4));
  savedhost h(plintago::fareas, data);
  // Made after the load, whose recovery (holding the host's lock) would
  // have removed it as a dead save's.
  const std::string stale = ".FAREAS.DAT.plintago-" + std::to_string(getpid()) + ".tmp";
  plintago::host on = usehost(h.dir);
  plintago::arealist list = loadlist(on, plintago::fareas);
  writefile(h.dir / stale, "not ours to touch");
  arrange(list, {4, 3, 2, 1});
  h.outcome = aftest::save(on, list);
  EXPECT_EQ(readfile(h.dir / stale), "not ours to touch");
  EXPECT_EQ(h.list(), reordered(data, 391, {4, 3, 2, 1}));
  EXPECT_EQ(h.backup(), data);
  EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", stale}));
}

TEST(ListSave, AttributesAsTheListsAreNotSetAgainAndOnesAFileSystemCannotSetAreNoFailure) {
  // A list of the user's own group and 0600, as a new file is made: the
  // save gives neither the owner nor the mode again (a FUSE FAT refuses
  // both with ENOSYS, though every file shows them already).
  const std::string data = hostwriter::fareafile(hostwriter::samplefareas(6));
  savedhost h(plintago::fareas, data);
  ASSERT_EQ(chmod((h.dir / "FAREAS.DAT").c_str(), 0600), 0);
  h.save({6, 5, 4, 3, 2, 1});
  ASSERT_EQ(h.outcome.result, plintago::saveoutcome::saved);
  for (const std::string& call : faults.calls()) {
    EXPECT_NE(call, "fchown");
    EXPECT_NE(call, "fchmod");
  }
  // Where the mode differs, a file system that has no modes to set
  // (ENOSYS, EOPNOTSUPP) fails nothing; any other failure still does.
  for (int err : {ENOSYS, EOPNOTSUPP, EIO}) {
    SCOPED_TRACE(std::strerror(err));
    savedhost m(plintago::fareas, data);
    ASSERT_EQ(chmod((m.dir / "FAREAS.DAT").c_str(), 0644), 0);
    m.save({6, 5, 4, 3, 2, 1});
    ASSERT_EQ(m.outcome.result, plintago::saveoutcome::saved);
    const std::vector<std::string> calls = faults.calls();
    const auto chmodat = std::find(calls.begin(), calls.end(), "fchmod");
    ASSERT_NE(chmodat, calls.end());
    savedhost f(plintago::fareas, data);
    ASSERT_EQ(chmod((f.dir / "FAREAS.DAT").c_str(), 0644), 0);
    faults.at = static_cast<int>(chmodat - calls.begin()) + 1;
    faults.err = err;
    f.save({6, 5, 4, 3, 2, 1});
    faults.at = 0;
    if (err == EIO) {
      EXPECT_EQ(f.outcome.result, plintago::saveoutcome::failed);
      EXPECT_EQ(f.list(), data);
    } else {
      EXPECT_EQ(f.outcome.result, plintago::saveoutcome::saved) << f.outcome.step;
      EXPECT_EQ(f.list(), reordered(data, 391, {6, 5, 4, 3, 2, 1}));
      EXPECT_EQ(f.backup(), data);
    }
  }
}

TEST(ListSave, ARootListTheUserMayWriteIsRewrittenInPlaceOneItMayNotIsRefused) {
  // A list of root's in a directory of the user's: a new file of the
  // user's could not be root's, so the records are written over the
  // list's own, which stays root's (and linked where it was); the backup
  // is the user's copy, whose group (one it could not give the copy) has
  // no more than everyone else. A list the user may not write is not
  // loaded at all.
  if (!runasroot()) GTEST_SKIP() << "needs root to make a list of another user's";
  const std::string data = hostwriter::mareafile(hostwriter::samplemareas(6)) + "trailing";
  struct { mode_t mode; bool loads; mode_t backup; } cases[] = {{0666, true, 0666}, {0676, true, 0666}, {0644, false, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(octal(c.mode));
    savedhost h(plintago::mareas, data);
    ASSERT_EQ(chown(h.dir.path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod((h.dir / "MAREAS.DAT").c_str(), c.mode), 0);
    plintago::host on = usehost(h.dir);
    // The open mode an earlier save of the run leaves.
    on.openmode = plintago::readonly;
    childend r = inchild([&] {
      plintago::arealist list;
      if (plintago::loadareas(on, plintago::mareas, list).result != plintago::loadresult::loaded) return 2;
      arrange(list, {6, 5, 4, 1, 2, 3});
      const plintago::saveoutcome o = save(on, list);
      return o.result == plintago::saveoutcome::saved && o.inplace ? 0 : 1;
    }, true);
    struct stat made = statof(h.dir / "MAREAS.DAT");
    EXPECT_EQ(made.st_ino, h.loadedinode);
    EXPECT_EQ(made.st_uid, 0u);
    EXPECT_EQ(made.st_mode & 07777, c.mode);
    if (!c.loads) {
      EXPECT_EQ(r.code(), 2) << r.err;
      EXPECT_EQ(h.list(), data);
      EXPECT_EQ(listdir(h.dir.path), std::set<std::string>{"MAREAS.DAT"});
      continue;
    }
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(h.list(), reordered(data, 405, {6, 5, 4, 1, 2, 3}));
    EXPECT_EQ(h.backup(), data);
    struct stat bak = statof(h.dir / "MAREAS.BAK");
    EXPECT_NE(bak.st_ino, h.loadedinode);
    EXPECT_EQ(bak.st_uid, nobody);
    EXPECT_EQ(bak.st_mode & 07777, c.backup);
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"MAREAS.BAK", "MAREAS.DAT"}));
  }
}

}  // namespace

namespace {

TEST(ListSave, ADryRunSaysWhatASaveWouldDoAndWritesNothing) {
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(10)) + std::string(7, '\x01');
  const std::string more = hostwriter::fareafile(hostwriter::samplefareas(11)).substr(10 * 391);
  struct {
    const char* what;
    std::vector<int> order;
    std::function<void(const tempdir&)> change;  // the list file between the load and the look
    plintago::saveoutcome::kind result;
    std::string why;
  } cases[] = {
      {"moved", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr, plintago::saveoutcome::saved, ""},
      {"moved, a byte outside the fields changed", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
       [](const tempdir& d) {
         std::string now = readfile(d / "FAREAS.DAT");
         now[200] = '\x42';
         writefile(d / "FAREAS.DAT", now);
       },
       plintago::saveoutcome::saved, ""},
      {"nothing moved", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr, plintago::saveoutcome::unchanged, ""},
      {"a record appended", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10},
       [&](const tempdir& d) { writefile(d / "FAREAS.DAT", loaded.substr(0, 10 * 391) + more); },
       plintago::saveoutcome::refused, "it holds 11 areas, 10 were loaded"},
      {"a name changed", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10},
       [](const tempdir& d) {
         std::string now = readfile(d / "FAREAS.DAT");
         now[4 * 391 + 8 + 2] = 'Z';
         writefile(d / "FAREAS.DAT", now);
       },
       plintago::saveoutcome::refused, "its record 5 shows another name or group than at the load"},
      {"gone", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}, [](const tempdir& d) { unlink((d / "FAREAS.DAT").c_str()); },
       plintago::saveoutcome::refused, "it is gone"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "FAREAS.DAT", loaded);
    writefile(dir / "FAREAS.BAK", "an older backup");
    plintago::host h = usehost(dir);
    plintago::arealist list = loadlist(h, plintago::fareas);
    arrange(list, c.order);
    const int moved = list.movedareas();
    if (c.change) c.change(dir);
    const std::set<std::string> names = listdir(dir.path);
    const std::string before = fileexists(dir / "FAREAS.DAT") ? readfile(dir / "FAREAS.DAT") : "";
    const std::string bytes = list.bytes.copy();
    const std::size_t fds = openfds();
    const plintago::saveoutcome o = plintago::predictsave(h, list);
    EXPECT_EQ(o.result, c.result) << o.why << o.step;
    EXPECT_EQ(o.why, c.why);
    EXPECT_EQ(o.moved, moved);
    EXPECT_EQ(o.total, 10);
    EXPECT_EQ(o.trailing, 7u);
    EXPECT_EQ(o.backup, "FAREAS.BAK");
    // Nothing written, nothing held, nothing changed in the list.
    EXPECT_EQ(listdir(dir.path), names);
    if (fileexists(dir / "FAREAS.DAT")) {
      EXPECT_EQ(readfile(dir / "FAREAS.DAT"), before);
    }
    EXPECT_EQ(readfile(dir / "FAREAS.BAK"), "an older backup");
    EXPECT_EQ(list.bytes.view(), bytes);
    EXPECT_EQ(openfds(), fds);
    EXPECT_EQ(h.openmode, plintago::readwrite);
  }
}

}  // namespace
