// The generations seen from the command line and the editor, on real
// host files in temporary directories: saves from the editor through a
// pseudo-terminal and with --order each keep the list as loaded; the
// lines after them name the generation; --history lists them, newest
// first, with their times, areas and the areas in another place than now;
// --restore N puts the order of generation N back byte for byte (itself a
// save that keeps a generation) and keeps what the host changed since;
// --list --backup N lists one; --keep and PLINTAGO_KEEP set how many stay;
// a full disk leaves the older generations as they were; a history that
// cannot be used costs the generation, not the save; and what the command
// line gets wrong is refused with one line.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr int areas = 40;

struct listkind {
  const char* word;     // "fareas"
  const char* stem;     // "FAREAS"
  std::size_t size;     // the record's size
  std::size_t nameat;   // the name's length byte
  bool mail;            // the second item of the menu
  std::string (*file)(const std::vector<hostwriter::area>&);
  std::string list() const { return std::string(stem) + ".DAT"; }
  std::string backup() const { return std::string(stem) + ".BAK"; }
};
const listkind kinds[] = {{"fareas", "FAREAS", 391, 8, false, hostwriter::fareafile},
                          {"mareas", "MAREAS", 405, 89, true, hostwriter::mareafile}};

// The program's environment on host dir: a time zone an hour east of UTC,
// so that the local times of --history show.
std::vector<std::string> hostenv(const std::string& dir, const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = progenv(dir.c_str());
  env.push_back("TZ=CET-1");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

using ran = headlessrun;
ran run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input = "") {
  return runheadless(args, env, input);
}

// A host with list k of numbered areas, every record of its own.
struct historyhost {
  const listkind& k;
  tempdir dir;
  std::string first;  // the list as written
  explicit historyhost(const listkind& kind) : k(kind), first(kind.file(hostwriter::numberedareas(areas))) {
    writefile(dir / k.list(), first);
    writefile(dir / (k.mail ? "FAREAS.DAT" : "MAREAS.DAT"),
              (k.mail ? hostwriter::fareafile : hostwriter::mareafile)(hostwriter::numberedareas(3)));
  }
  std::string list() const { return readfile(dir / k.list()); }
  std::string history() const { return dir / "plintago-history"; }
  // The names in the history directory, sorted.
  std::set<std::string> kept() const { return fileexists(history()) ? dirnames(history()) : std::set<std::string>{}; }
  std::string generation(const std::string& name) const { return readfile(history() + "/" + name); }
  // --order of the list by an order file, the positions as given.
  ran order(const std::vector<int>& positions, const std::vector<std::string>& args = {},
            const std::vector<std::string>& env = {}) const {
    std::string text;
    for (int p : positions) text += std::to_string(p) + "\n";
    std::vector<std::string> all = {"--order", k.word, "-"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, hostenv(dir.path, env), text);
  }
};

// The positions 1..n rotated: by + 1 first.
std::vector<int> rotation(int n, int by) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back((i + by) % n + 1);
  return v;
}
// The areas moved between two lists of the same distinct records (records
// of size bytes), as people count them: the areas less the longest run of
// a's records that stand in b in their order (a quadratic count, apart
// from the program's).
int movedbetween(const std::string& a, const std::string& b, std::size_t size) {
  std::vector<std::size_t> at;
  for (std::size_t from = 0; from + size <= a.size(); from += size)
    for (std::size_t to = 0; to + size <= b.size(); to += size)
      if (a.compare(from, size, b, to, size) == 0) at.push_back(to);
  std::vector<int> best(at.size(), 1);
  int longest = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (at[j] < at[i]) best[i] = std::max(best[i], best[j] + 1);
    longest = std::max(longest, best[i]);
  }
  return static_cast<int>(a.size() / size) - longest;
}

// The generation's name as --history shows its time: the second of the
// name, an hour later (TZ=CET-1), with the offset.
std::string localtimeof(const std::string& name, const std::string& stem) {
  struct tm t {};
  const std::string stamp = name.substr(stem.size() + 1, 16);
  strptime(stamp.c_str(), "%Y%m%dT%H%M%SZ", &t);
  time_t when = timegm(&t) + 3600;
  gmtime_r(&when, &t);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+01:00", &t);
  return text;
}

// The generation a line after a save names: behind "plintago-history/".
std::string namedgeneration(const std::string& line) {
  const std::size_t at = line.find("plintago-history/");
  if (at == std::string::npos) return "";
  const std::size_t from = at + std::string("plintago-history/").size();
  return line.substr(from, line.find_first_of(" ;)\n", from) - from);
}

// Three saves of list k from one run of the editor: area 1 to the end
// twice, then area 2 to the top; its standard error.
std::string threeeditorsaves(const historyhost& h) {
  using namespace keys;
  tempdir errs;
  ptyprog p({"/bin/sh", "-c", std::string("exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"}, hostenv(h.dir.path));
  EXPECT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  for (const std::string& moves : {enter + f9, enter + f9, down + enter + f8}) {
    p.send(h.k.mail ? down + enter : enter);
    EXPECT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
    p.send(moves);
    EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p.screen().dump();
    p.sendesc();
    EXPECT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
    p.send(enter);
    EXPECT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  }
  p.sendesc();
  const int status = p.waitexit(15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return readfile(errs / "stderr");
}

TEST(History, FiveSavesAreListedAndTheFifthPutsTheFirstOrderBack) {
  for (const listkind& k : kinds) {
    SCOPED_TRACE(k.list());
    historyhost h(k);
    // The list before each save, the first first.
    std::vector<std::string> states = {h.list()};

    // Three saves from the editor: the lines at its end name each save's
    // generation, by the number --restore takes for it.
    const std::vector<std::string> said = lines(threeeditorsaves(h));
    std::string now = h.first;
    for (const std::vector<int>& order : {rotation(areas, 1), rotation(areas, 1),
                                          std::vector<int>{2, 1, 3}}) {
      std::vector<int> whole = order;
      for (int p = static_cast<int>(order.size()) + 1; p <= areas; ++p) whole.push_back(p);
      now = inorder(now, k.size, whole);
      states.push_back(now);
    }
    ASSERT_EQ(h.list(), states[3]);
    ASSERT_EQ(said.size(), 8u) << testing::PrintToString(said);
    std::vector<std::string> named;
    for (std::size_t at : {std::size_t{1}, std::size_t{4}, std::size_t{7}}) named.push_back(namedgeneration(said[at]));
    for (int n = 0; n < 2; ++n) {
      const std::size_t first = static_cast<std::size_t>(3 * n);
      EXPECT_EQ(said[first], "plintago: " + k.list() + " saved: 1 area moved; undo: plintago --restore " + k.word + " " +
                                 std::to_string(3 - n));
      EXPECT_EQ(said[first + 1], "plintago: the list as it was is in plintago-history/" + named[static_cast<std::size_t>(n)]);
      EXPECT_EQ(said[first + 2], "plintago: a later save of " + k.list() + " replaced the backup of this one");
    }
    EXPECT_EQ(said[6], "plintago: " + k.list() + " saved: 1 area moved; undo: plintago --restore " + k.word);
    EXPECT_EQ(said[7], "plintago: the list as it was is in " + k.backup() + " and plintago-history/" + named[2]);
    for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(h.generation(named[n]), states[n]) << named[n];

    // Two --order runs, each line naming its generation.
    for (const std::vector<int>& order : {reversed(areas), rotation(areas, 7)}) {
      const ran r = h.order(order);
      ASSERT_EQ(r.code(), 0) << r.err;
      named.push_back(namedgeneration(r.err));
      EXPECT_EQ(r.err, "plintago: " + k.list() + " saved: " + std::to_string(movedbetween(states.back(), h.list(), k.size)) +
                           " areas moved; undo: plintago --restore " + k.word + "\nplintago: the list as it was is in " +
                           k.backup() + " and plintago-history/" + named.back() + "\n");
      EXPECT_EQ(h.generation(named.back()), states.back());
      states.push_back(h.list());
    }
    EXPECT_EQ(h.kept(), std::set<std::string>(named.begin(), named.end()));

    // --history: five lines, the newest first: the number, the local time
    // of the save, the areas, the areas in another place than now.
    const ran history = run({"--history", k.word}, hostenv(h.dir.path));
    EXPECT_EQ(history.code(), 0);
    EXPECT_EQ(history.err, "");
    const std::vector<std::string> listed = lines(history.out);
    ASSERT_EQ(listed.size(), 5u) << history.out;
    for (std::size_t n = 1; n <= 5; ++n) {
      const std::string& name = named[5 - n];
      EXPECT_EQ(fields(listed[n - 1]),
                (std::vector<std::string>{std::to_string(n), localtimeof(name, k.stem), std::to_string(areas),
                                          std::to_string(movedbetween(states[5 - n], h.list(), k.size))}))
          << listed[n - 1];
    }
    // The newest is the backup, and --list --backup 1 lists it as --backup does.
    EXPECT_EQ(h.generation(named[4]), readfile(h.dir / k.backup()));
    EXPECT_EQ(run({"--list", k.word, "--backup", "1"}, hostenv(h.dir.path)).out,
              run({"--list", k.word, "--backup"}, hostenv(h.dir.path)).out);

    // --restore 5: the first order, byte for byte, itself kept as a
    // generation.
    const std::string before = h.list();
    const ran restored = run({"--restore", k.word, "5"}, hostenv(h.dir.path));
    EXPECT_EQ(restored.code(), 0) << restored.err;
    EXPECT_EQ(h.list(), h.first);
    const std::string kept = namedgeneration(restored.err.substr(restored.err.find(" and plintago-history/")));
    EXPECT_EQ(restored.err, "plintago: " + k.list() + " restored from generation 5: " +
                                std::to_string(movedbetween(before, h.first, k.size)) +
                                " areas moved; undo: plintago --restore " + k.word + "\nplintago: the list as it was is in " +
                                k.backup() + " and plintago-history/" + kept + "\n");
    EXPECT_EQ(h.generation(kept), before);
    EXPECT_EQ(h.kept().size(), 6u);
    EXPECT_EQ(lines(run({"--history", k.word}, hostenv(h.dir.path)).out).size(), 6u);
  }
}

TEST(History, ListBackupNListsThatGeneration) {
  historyhost h(kinds[0]);
  std::vector<std::string> listings;
  for (int by : {3, 5, 11}) {
    listings.push_back(run({"--list", "fareas"}, hostenv(h.dir.path)).out);
    ASSERT_EQ(h.order(rotation(areas, by)).code(), 0);
  }
  for (std::size_t n = 1; n <= 3; ++n) {
    const ran r = run({"--list", "fareas", "--backup", std::to_string(n)}, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.out, listings[3 - n]) << n;
  }
  const ran none = run({"--list", "fareas", "--backup", "4"}, hostenv(h.dir.path));
  EXPECT_EQ(none.code(), 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "plintago: there is no generation 4 of FAREAS.DAT: " + h.history() +
                          " holds 3 (plintago --history fareas lists them)\n");
}

TEST(History, ARestoreKeepsWhatTheHostChangedAndIsRefusedWhenTheAreasDiffer) {
  for (const listkind& k : kinds) {
    SCOPED_TRACE(k.list());
    historyhost h(k);
    for (int by : {1, 2, 3}) ASSERT_EQ(h.order(rotation(areas, by)).code(), 0);
    // The host changes a byte it owns, outside the name and the group, in
    // the record of area 9 (now at place 3).
    std::string now = h.list();
    const std::size_t place = 2, byte = k.size - 1;
    now[place * k.size + byte] = static_cast<char>(now[place * k.size + byte] ^ 0x55);
    writefile(h.dir / k.list(), now);
    const std::string changedrecord = now.substr(place * k.size, k.size);

    // A dry run writes nothing.
    auto files = [&] {
      std::map<std::string, std::string> m;
      for (const std::string& n : dirnames(h.dir.path)) m[n] = n == "plintago-history" ? "" : readfile(h.dir / n);
      for (const std::string& n : h.kept()) m["plintago-history/" + n] = h.generation(n);
      return m;
    };
    const auto before = files();
    const ran dry = run({"--restore", k.word, "3", "--dry-run"}, hostenv(h.dir.path));
    EXPECT_EQ(dry.code(), 0) << dry.err;
    EXPECT_EQ(dry.err.rfind("plintago: " + k.list() + " would be restored from generation 3: ", 0),
              0u)
        << dry.err;
    EXPECT_EQ(files(), before);

    // Generation 3 is the first order: every area back in its place, the
    // changed record with the host's byte.
    const ran r = run({"--restore", k.word, "3"}, hostenv(h.dir.path));
    ASSERT_EQ(r.code(), 0) << r.err;
    std::string want = h.first;
    want.replace(8 * k.size, k.size, changedrecord);  // area 9 is record 9
    EXPECT_EQ(h.list(), want);

    // The host adds an area: a restore of any generation is refused.
    writefile(h.dir / k.list(), h.list() + h.list().substr(0, k.size));
    const std::set<std::string> kept = h.kept();
    const ran refused = run({"--restore", k.word, "2"}, hostenv(h.dir.path));
    EXPECT_EQ(refused.code(), 1);
    EXPECT_NE(refused.err.find(" and " + k.list() + " do not hold the same areas"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.rfind("plintago: plintago-history/" + std::string(k.stem) + ".", 0), 0u) << refused.err;
    EXPECT_EQ(h.kept(), kept);
    const ran missing = run({"--restore", k.word, "9"}, hostenv(h.dir.path));
    EXPECT_EQ(missing.code(), 1);
    EXPECT_EQ(missing.err, "plintago: cannot restore " + h.dir.path + "/" + k.list() + ": there is no generation 9 of " +
                               k.list() + ": " + h.history() + " holds 4 (plintago --history " + k.word +
                               " lists them)\n");
  }
}

TEST(History, KeepAndPlintagoKeepSetHowManyStay) {
  struct {
    const char* what;
    std::vector<std::string> args;  // behind --order fareas -
    std::vector<std::string> env;
    std::size_t kept;               // after five saves
  } cases[] = {
      {"the default", {}, {}, 5},
      {"--keep 3", {"--keep", "3"}, {}, 3},
      {"--keep=1", {"--keep=1"}, {}, 1},
      {"PLINTAGO_KEEP=2", {}, {"PLINTAGO_KEEP=2"}, 2},
      {"--keep 4 over PLINTAGO_KEEP=2", {"--keep", "4"}, {"PLINTAGO_KEEP=2"}, 4},
      {"PLINTAGO_KEEP empty", {}, {"PLINTAGO_KEEP="}, 5},
      {"PLINTAGO_KEEP=0", {}, {"PLINTAGO_KEEP=0"}, 0},
      {"--keep 0", {"--keep", "0"}, {}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    historyhost h(kinds[0]);
    std::vector<std::string> named;
    for (int by = 1; by <= 5; ++by) {
      const ran r = h.order(rotation(areas, by), c.args, c.env);
      ASSERT_EQ(r.code(), 0) << r.err;
      named.push_back(namedgeneration(r.err));
      // Without generations the line names the backup alone.
      if (c.kept == 0) {
        EXPECT_EQ(r.err, "plintago: FAREAS.DAT saved: " + std::string(by == 1 ? "1 area" : std::to_string(by) + " areas") +
                             " moved; undo: plintago --restore fareas\nplintago: the list as it was is in FAREAS.BAK\n");
      }
    }
    // Exactly the newest, or no directory at all.
    EXPECT_EQ(h.kept(), std::set<std::string>(named.end() - static_cast<long>(c.kept), named.end()));
    EXPECT_EQ(fileexists(h.history()), c.kept > 0);
  }
}

TEST(History, WithoutGenerationsHistorySaysSoAndMakesNothing) {
  historyhost h(kinds[1]);
  const ran r = run({"--history", "mareas"}, hostenv(h.dir.path));
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "plintago: no generation of MAREAS.DAT in " + h.history() +
                       " yet; each save keeps the list as it was loaded there\n");
  EXPECT_FALSE(fileexists(h.history()));
  // Generations of the other list are not this list's.
  ASSERT_EQ(run({"--order", "fareas", "-"}, hostenv(h.dir.path), "3\n2\n1\n").code(), 0);
  EXPECT_EQ(run({"--history", "mareas"}, hostenv(h.dir.path)).err, r.err);
  EXPECT_EQ(lines(run({"--history", "fareas"}, hostenv(h.dir.path)).out).size(), 1u);
}

TEST(History, WithoutTheListTheGenerationsAreListedUncounted) {
  historyhost h(kinds[0]);
  for (int by : {1, 2}) ASSERT_EQ(h.order(rotation(areas, by)).code(), 0);
  ASSERT_EQ(unlink((h.dir / "FAREAS.DAT").c_str()), 0);
  const ran r = run({"--history", "fareas"}, hostenv(h.dir.path));
  EXPECT_EQ(r.code(), 0);
  const std::vector<std::string> listed = lines(r.out);
  ASSERT_EQ(listed.size(), 2u) << r.out;
  for (std::size_t n = 1; n <= 2; ++n) {
    const std::vector<std::string> f = fields(listed[n - 1]);
    ASSERT_EQ(f.size(), 4u) << listed[n - 1];
    EXPECT_EQ(f[0], std::to_string(n));
    EXPECT_EQ(f[2], std::to_string(areas));
    EXPECT_EQ(f[3], "-");
  }
  EXPECT_EQ(r.err, "plintago: cannot load " + h.dir.path + "\\FAREAS.DAT: No such file or directory; the areas in "
                   "another place are not counted\n");
}

TEST(History, AHistoryThatCannotBeUsedCostsTheGenerationAndTheLineSaysWhy) {
  struct {
    const char* what;
    bool asnobody;
    std::function<void(const historyhost&)> make;
    std::function<std::string(const historyhost&)> why;
  } cases[] = {
      {"a file", false, [](const historyhost& h) { writefile(h.history(), "notes"); },
       [](const historyhost& h) { return h.history() + " is not a directory"; }},
      {"a directory the user cannot write", true,
       [](const historyhost& h) {
         mkdir(h.history().c_str(), 0755);
         for (const std::string& n : dirnames(h.dir.path)) chown((h.dir / n).c_str(), 65534, 65534);
         chown(h.dir.path.c_str(), 65534, 65534);
         chown(h.history().c_str(), 0, 0);
       },
       [](const historyhost& h) {
         return "linking " + h.dir.path + "/FAREAS.DAT into " + h.history() + ": Permission denied";
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asnobody && (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)) continue;
    historyhost h(kinds[0]);
    c.make(h);
    std::string text;
    for (int p : reversed(areas)) text += std::to_string(p) + "\n";
    ran r;
    if (c.asnobody) {
      // setpriv runs the program as the unprivileged user.
      tempdir io;
      writefile(io / "in", text);
      int status = -1;
      std::string env;
      for (const std::string& e : hostenv(h.dir.path)) env += " '" + e + "'";
      r.err = runshell("env -i" + env + " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                           std::string(PLINTAGO_BIN) + " --order fareas - < '" + io / "in" + "' 2>&1",
                       &status);
      r.status = status << 8;
    } else {
      r = h.order(reversed(areas));
    }
    EXPECT_EQ(r.code(), 0) << r.err;
    // A line wider than 100 columns goes on behind two blanks.
    std::string said = r.err;
    for (std::size_t at; (at = said.find("\n  ")) != std::string::npos;) said.replace(at, 3, " ");
    EXPECT_EQ(said, "plintago: FAREAS.DAT saved: 39 areas moved; undo: plintago --restore fareas\n"
                     "plintago: the list as it was is in FAREAS.BAK\nplintago: no generation kept: " + c.why(h) + "\n");
    EXPECT_EQ(h.list(), inorder(h.first, 391, reversed(areas)));
    EXPECT_EQ(readfile(h.dir / "FAREAS.BAK"), h.first);
    if (!c.asnobody) {
      EXPECT_EQ(readfile(h.history()), "notes");
    } else {
      EXPECT_TRUE(h.kept().empty());
    }
  }
}

TEST(History, ALinkedGenerationOrHistoryIsNeitherListedNorApplied) {
  // Two generations, then a symbolic link named as the newest of all to a
  // file of root's that holds the list reversed: --history, --list
  // --backup 1 and --restore 1 all pass it over.
  historyhost h(kinds[0]);
  ASSERT_EQ(h.order(rotation(areas, 3)).code(), 0);
  const std::string before2 = h.list();
  ASSERT_EQ(h.order(rotation(areas, 5)).code(), 0);
  tempdir elsewhere;
  const std::string secret = inorder(h.first, 391, reversed(areas));
  writefile(elsewhere / "secret", secret);
  ASSERT_EQ(chmod((elsewhere / "secret").c_str(), 0600), 0);
  const std::string link = h.history() + "/FAREAS.20991231T235959Z.DAT";
  ASSERT_EQ(symlink((elsewhere / "secret").c_str(), link.c_str()), 0);

  const ran history = run({"--history", "fareas"}, hostenv(h.dir.path));
  EXPECT_EQ(history.code(), 0) << history.err;
  EXPECT_EQ(lines(history.out).size(), 2u) << history.out;
  const ran listed = run({"--list", "fareas", "--backup", "1"}, hostenv(h.dir.path));
  EXPECT_EQ(listed.code(), 0) << listed.err;
  const std::string wantlisting = [&] {
    historyhost plain(kinds[0]);
    writefile(plain.dir / "FAREAS.DAT", before2);
    return run({"--list", "fareas"}, hostenv(plain.dir.path)).out;
  }();
  // Generation 1 is the list before the last save, not the link's file.
  EXPECT_EQ(listed.out, wantlisting);
  const ran restored = run({"--restore", "fareas", "1"}, hostenv(h.dir.path));
  EXPECT_EQ(restored.code(), 0) << restored.err;
  EXPECT_EQ(h.list(), before2);
  EXPECT_NE(h.list(), secret);
  EXPECT_EQ(readfile(elsewhere / "secret"), secret);
  struct stat st {};
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A history that is a symbolic link: the save keeps no generation and
  // says why; --history and --list --backup 1 say so and read nothing.
  historyhost linked(kinds[0]);
  tempdir theirs;
  writefile(theirs / "FAREAS.20261225T101500Z.DAT", secret);
  ASSERT_EQ(symlink(theirs.path.c_str(), linked.history().c_str()), 0);
  const ran saved = linked.order(reversed(areas), {"--keep", "1"});
  EXPECT_EQ(saved.code(), 0) << saved.err;
  // A line wider than 100 columns goes on behind two blanks.
  std::string said = saved.err;
  for (std::size_t at; (at = said.find("\n  ")) != std::string::npos;) said.replace(at, 3, " ");
  EXPECT_EQ(said, "plintago: FAREAS.DAT saved: 39 areas moved; undo: plintago --restore fareas\n"
                  "plintago: the list as it was is in FAREAS.BAK\nplintago: no generation kept: " + linked.history() +
                      " is a symbolic link, which is not followed\n");
  EXPECT_EQ(dirnames(theirs.path), std::set<std::string>{"FAREAS.20261225T101500Z.DAT"});
  EXPECT_EQ(readfile(theirs / "FAREAS.20261225T101500Z.DAT"), secret);
  const std::string refused = "cannot read the history " + linked.history() + ": it is a symbolic link, which is not followed";
  const ran noh = run({"--history", "fareas"}, hostenv(linked.dir.path));
  EXPECT_EQ(noh.code(), 1);
  EXPECT_EQ(noh.out, "");
  EXPECT_EQ(noh.err, "plintago: " + refused + "\n");
  const ran nol = run({"--list", "fareas", "--backup", "1"}, hostenv(linked.dir.path));
  EXPECT_EQ(nol.code(), 1);
  EXPECT_EQ(nol.out, "");
  EXPECT_EQ(nol.err, "plintago: " + refused + "\n");
  const ran nor = run({"--restore", "fareas", "1"}, hostenv(linked.dir.path));
  EXPECT_EQ(nor.code(), 1);
  EXPECT_EQ(linked.list(), inorder(linked.first, 391, reversed(areas)));
}

TEST(History, AGenerationThatIsNoFileGivesTheSameReasonInEveryMode) {
  // A directory or a FIFO in the place of the newest generation: --history,
  // --restore 1 and --list --backup 1 each say it is not a regular file,
  // in the same words; nothing waits on the FIFO, nothing is written.
  for (const char* kind : {"directory", "FIFO"}) {
    SCOPED_TRACE(kind);
    historyhost h(kinds[0]);
    ASSERT_EQ(h.order(rotation(areas, 3)).code(), 0);
    const std::set<std::string> kept = h.kept();
    ASSERT_EQ(kept.size(), 1u);
    const std::string generation = h.history() + "/" + *kept.begin();
    ASSERT_EQ(unlink(generation.c_str()), 0);
    ASSERT_EQ(std::string(kind) == "FIFO" ? mkfifo(generation.c_str(), 0600) : mkdir(generation.c_str(), 0700), 0);
    const std::string list = h.list();
    const std::string reason = "cannot read generation 1 " + generation + ": not a regular file";

    const ran history = run({"--history", "fareas"}, hostenv(h.dir.path));
    EXPECT_EQ(history.code(), 1);
    ASSERT_EQ(lines(history.out).size(), 1u) << history.out;
    EXPECT_EQ(fields(lines(history.out)[0]).size(), 4u);
    EXPECT_EQ(fields(lines(history.out)[0])[2], "-");
    EXPECT_EQ(history.err, "plintago: " + reason + "\n");
    const ran listed = run({"--list", "fareas", "--backup", "1"}, hostenv(h.dir.path));
    EXPECT_EQ(listed.code(), 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "plintago: " + reason + "\n");
    const ran restored = run({"--restore", "fareas", "1"}, hostenv(h.dir.path));
    EXPECT_EQ(restored.code(), 1);
    EXPECT_EQ(restored.err, "plintago: cannot restore " + h.dir.path + "/FAREAS.DAT: " + reason + "\n");
    EXPECT_EQ(h.list(), list);
    EXPECT_EQ(h.kept(), kept);
  }
}

TEST(History, AFullDiskLeavesTheOlderGenerationsAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs of its own";
  tempdir dir;
  // A tmpfs of its own, in a mount namespace of this test's process, which
  // the program started from it shares.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
  const std::string first = hostwriter::fareafile(hostwriter::numberedareas(300));
  writefile(dir / "FAREAS.DAT", first);
  const std::vector<std::string> env = hostenv(dir.path);
  std::string reverse;
  for (int p = 300; p >= 1; --p) reverse += std::to_string(p) + "\n";
  for (int k = 0; k < 2; ++k) ASSERT_EQ(run({"--order", "fareas", "-"}, env, reverse).code(), 0);
  const std::string history = dir / "plintago-history";
  std::map<std::string, std::string> before;
  for (const std::string& n : dirnames(history)) before[n] = readfile(history + "/" + n);
  ASSERT_EQ(before.size(), 2u);

  // The rest of the room taken.
  const int fill = open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fill, 0);
  const std::string block(4096, 'f');
  while (write(fill, block.data(), block.size()) > 0) {
  }
  close(fill);
  const ran full = run({"--order", "fareas", "-"}, env, reverse);
  EXPECT_EQ(full.code(), ENOSPC) << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  std::map<std::string, std::string> after;
  for (const std::string& n : dirnames(history)) after[n] = readfile(history + "/" + n);
  EXPECT_EQ(after, before);
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), first);

  // Room again: the same save keeps a third.
  unlink((dir / "filler").c_str());
  ASSERT_EQ(run({"--order", "fareas", "-"}, env, reverse).code(), 0);
  EXPECT_EQ(dirnames(history).size(), 3u);
  umount(dir.path.c_str());
}

TEST(History, WhatTheCommandLineGetsWrongIsRefusedWithOneLine) {
  historyhost h(kinds[0]);
  ASSERT_EQ(h.order(rotation(areas, 1)).code(), 0);
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* named;  // what the line must name
  } cases[] = {
      {{"--order", "fareas", "-", "--keep"}, {}, "--keep needs the number"},
      {{"--order", "fareas", "-", "--keep", "x"}, {}, "not \"x\""},
      {{"--order", "fareas", "-", "--keep", "-1"}, {}, "not \"-1\""},
      {{"--restore", "fareas", "--keep=100001"}, {}, "not \"100001\""},
      {{"--restore", "fareas", "0"}, {}, "not \"0\""},
      {{"--restore", "fareas", "1", "2"}, {}, "\"2\""},
      {{"--list", "fareas", "--backup", "0"}, {}, "not \"0\""},
      {{"--list", "fareas", "2"}, {}, "\"2\""},
      {{"--list", "fareas", "--keep", "3"}, {}, "--keep is an option of --order and --restore, not of --list"},
      {{"--history"}, {}, "the list whose history to show"},
      {{"--history", "fareas", "2"}, {}, "\"2\""},
      {{"--history", "fareas", "--dry-run"}, {}, "--dry-run is an option of --order and --restore, not of --history"},
      {{"--order", "fareas", "-"}, {"PLINTAGO_KEEP=many"}, "PLINTAGO_KEEP takes the number"},
      {{"--restore", "fareas"}, {"PLINTAGO_KEEP=-3"}, "not \"-3\""},
      {{}, {"PLINTAGO_KEEP=1e3"}, "not \"1e3\""},
  };
  const std::string list = h.list();
  const std::set<std::string> kept = h.kept();
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
    const ran r = run(c.args, hostenv(h.dir.path, c.env), "1\n");
    EXPECT_EQ(r.code(), 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("plintago: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  EXPECT_EQ(h.list(), list);
  EXPECT_EQ(h.kept(), kept);
}

}  // namespace
