// plintago --order, --restore and --list --backup, run as a script runs
// them, on real host files in temporary directories: both list files and
// both backups byte for byte afterwards, no temporary name left, and a host
// directory that a refusal leaves exactly as it was. The editor's save,
// which --restore undoes, is made through a pseudo-terminal with the keys
// a terminal sends.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/headless.h"
#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/text.h"
#include "support/vtscreen.h"

using namespace testing_support;
using hostwriter::area;

namespace {

// Every run here is as a script makes it: the order (or nothing) through a
// pipe to its standard input, its output and errors on pipes read as they
// come.
const headlessopts script = {.in = stdinfrom::pipe, .pipes = true};

headlessrun runprog(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input = "") {
  return runheadless(args, env, input, script);
}

// The environment of the program on the host in dir. Generations are off
// (PLINTAGO_KEEP=0): these runs look at the list and its backup, and the
// lines name the backup alone; app_history_test runs the same modes with
// the generations on.
std::vector<std::string> hostenv(const std::string& dir, const std::string& lang = "C.UTF-8") {
  return {"PATH=/usr/bin:/bin", "LANG=" + lang, "CONCORD=" + dir, "PLINTAGO_KEEP=0"};
}

// env with the generations off, for the editor's runs here.
std::vector<std::string> nohistory(std::vector<std::string> env) {
  env.push_back("PLINTAGO_KEEP=0");
  return env;
}

// The areas an order moves, as people count them: the list's length less
// the longest run of positions that rise (a quadratic count, apart from
// the program's).
int movedby(const std::vector<int>& order) {
  std::vector<int> best(order.size(), 1);
  int longest = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (order[j] < order[i]) best[i] = std::max(best[i], best[j] + 1);
    longest = std::max(longest, best[i]);
  }
  return static_cast<int>(order.size()) - longest;
}
std::string areasmoved(int n) { return std::to_string(n) + (n == 1 ? " area moved" : " areas moved"); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct layout {
  const char* list;  // the word after --order
  const char* file;
  const char* backup;
  std::size_t size;
  std::string (*data)(const std::vector<area>&);
};
const layout layouts[] = {{"fareas", "FAREAS.DAT", "FAREAS.BAK", 391, hostwriter::fareafile},
                          {"mareas", "MAREAS.DAT", "MAREAS.BAK", 405, hostwriter::mareafile}};

// Names and groups whose UTF-8 and 7-bit renderings differ, blanks and
// code 0 at a group's end, a name longer than the 60 characters the editor
// shows, and two areas of the same name and group.
std::vector<area> fixture() {
  std::string longname;
  for (int i = 0; longname.size() < 200; ++i) longname += "Long name, part " + std::to_string(i) + ". ";
  return {
      {"Sysop uploads", "NEW"},
      {"Twin", "TW"},
      {"Box \xC4\xB3 and \x01 stars", "\xE0X"},
      {longname.substr(0, 200), "ABC"},
      {"Twin", "TW"},
      {"Blank group end", std::string("A \0", 3)},
      {"Fidonet nodelists", "NET"},
      {"Amiga archives", "NET"},
      {"Zmodem tools", ""},
  };
}

std::string field(const std::string& line, int n) {
  std::size_t from = 0;
  for (int k = 0; k < n; ++k) from = line.find('\t', from) + 1;
  if (n == 2) return line.substr(from);
  return line.substr(from, line.find('\t', from) - from);
}

// The host directory of a layout's fixture, the other list beside it.
struct fixturehost {
  tempdir dir;
  std::string data;
  explicit fixturehost(const layout& l) {
    data = l.data(fixture());
    writefile(dir / l.file, data);
    const layout& other = &l == &layouts[0] ? layouts[1] : layouts[0];
    writefile(dir / other.file, other.data({{"Other list", "OT"}}));
  }
};

}  // namespace

TEST(Order, TheSortPipelineSortsByGroupThenName) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    fixturehost h(l);
    const auto before = snapshot(h.dir.path);
    std::string cmd = "export CONCORD='" + h.dir.path + "' LANG=C.UTF-8 PLINTAGO_KEEP=0; P='" + PLINTAGO_BIN + "'; \"$P\" --list " +
                      l.list + " | LC_ALL=C sort -t \"$(printf '\\t')\" -k2,2 -k3 | \"$P\" --order " + l.list +
                      " - 2>'" + h.dir.path + "/../err'; echo $?";
    EXPECT_EQ(runshell(cmd), "0\n");

    // The same sort in this test: group, then name, then the whole line
    // (sort's last resort), all as bytes.
    std::vector<std::string> listed = lines(runprog({"--list", l.list, "--backup"}, hostenv(h.dir.path)).out);
    ASSERT_EQ(listed.size(), fixture().size());
    std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
      if (field(a, 1) != field(b, 1)) return field(a, 1) < field(b, 1);
      if (field(a, 2) != field(b, 2)) return field(a, 2) < field(b, 2);
      return a < b;
    });
    std::vector<int> order;
    for (auto& line : listed) order.push_back(std::stoi(line));
    EXPECT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, order));
    EXPECT_EQ(readfile(h.dir / l.backup), h.data);
    const std::set<std::string> want = {l.backup, l.file, &l == &layouts[0] ? "MAREAS.DAT" : "FAREAS.DAT"};
    EXPECT_EQ(dirnames(h.dir.path), want) << "a temporary name remains";
    const layout& other = &l == &layouts[0] ? layouts[1] : layouts[0];
    EXPECT_EQ(snapshot(h.dir.path)[other.file], before.at(other.file));
    EXPECT_EQ(readfile(h.dir.path + "/../err"),
              std::string("plintago: ") + l.file + " saved: " + areasmoved(movedby(order)) + "; undo: plintago --restore " +
                  l.list + "\nplintago: the list as it was is in " + l.backup + "\n");
    unlink((h.dir.path + "/../err").c_str());
  }
}

TEST(Order, TacReversesTheListAndATrailingPartStaysInTheBackup) {
  for (const auto& l : layouts)
    for (std::size_t trailing : {std::size_t{0}, std::size_t{18}}) {
      SCOPED_TRACE(std::string(l.list) + ", " + std::to_string(trailing) + " bytes behind the records");
      fixturehost h(l);
      const std::string loaded = h.data + std::string(trailing, 'T');
      writefile(h.dir / l.file, loaded);
      std::string cmd = "export CONCORD='" + h.dir.path + "' LANG=C.UTF-8 PLINTAGO_KEEP=0; P='" + PLINTAGO_BIN + "'; \"$P\" --list " +
                        l.list + " 2>/dev/null | tac | \"$P\" --order " + l.list + " - 2>&1; echo $?";
      std::vector<std::string> said = lines(runshell(cmd));
      ASSERT_EQ(said.size(), trailing ? 4u : 3u) << runshell(cmd);
      EXPECT_EQ(said[0], std::string("plintago: ") + l.file + " saved: 8 areas moved; undo: plintago --restore " + l.list);
      EXPECT_EQ(said[1], std::string("plintago: the list as it was is in ") + l.backup);
      if (trailing) {
        EXPECT_EQ(said[2], std::string("plintago: the 18 bytes past the last whole record of ") + l.file +
                               " are kept in " + l.backup + " only");
      }
      EXPECT_EQ(said.back(), "0");
      EXPECT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, reversed(9)));
      EXPECT_EQ(readfile(h.dir / l.backup), loaded);
      EXPECT_EQ(dirnames(h.dir.path).size(), 3u) << "a temporary name remains";
    }
}

TEST(Order, CommentsBlankLinesCrLfAndNoLastLineEndAndEitherRendering) {
  for (const auto& l : layouts)
    for (const char* madeunder : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(std::string(l.list) + ", the order made under LANG=" + madeunder);
      fixturehost h(l);
      // The listing in one rendering, applied under the other.
      std::vector<std::string> listed = lines(runprog({"--list", l.list}, hostenv(h.dir.path, madeunder)).out);
      ASSERT_EQ(listed.size(), 9u);
      auto cut = [](const std::string& line, int fields) {  // the line up to its n-th field
        std::size_t at = 0;
        for (int k = 0; k < fields && at != std::string::npos; ++k) at = line.find('\t', at + 1);
        return line.substr(0, at);
      };
      std::string order = "# file areas, by hand\r\n\r\n" + listed[2] + "\r\n" + cut(listed[0], 1) + "\n   \n" +
                          cut(listed[8], 2) + "\n\t\n" + listed[1] + "\n#" + std::string(65535, 'c') + "\r\n" +
                          listed[3] + "\n" + listed[4] + "\r\n" + listed[5] + "\n" + listed[6] + "\n" + listed[7];
      tempdir scratch;
      writefile(scratch / "order.txt", order);
      const std::string otherlang = std::string(madeunder) == "C" ? "C.UTF-8" : "C";
      headlessrun r = runprog({"--order", l.list, scratch / "order.txt"}, hostenv(h.dir.path, otherlang));
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, {3, 1, 9, 2, 4, 5, 6, 7, 8}));
      EXPECT_EQ(readfile(h.dir / l.backup), h.data);
      EXPECT_EQ(dirnames(h.dir.path).size(), 3u) << "a temporary name remains";
    }
}

TEST(Order, ABadOrderFileIsRefusedWithItsLineNumbersAndNothingChanges) {
  // The fixture's listing, for lines to spoil.
  std::vector<std::string> good;
  {
    fixturehost h(layouts[0]);
    good = lines(runprog({"--list", "fareas"}, hostenv(h.dir.path)).out);
  }
  ASSERT_EQ(good.size(), 9u);
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += x + "\n";
    return s;
  };
  auto with = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> v = good;
    v[index] = line;
    return join(v);
  };
  std::vector<std::string> many;
  for (int k = 1; k <= 9; ++k) many.push_back(std::to_string(k));
  for (int k = 0; k < 14; ++k) many.push_back("junk");
  struct {
    const char* what;
    std::string order;
    std::vector<std::string> said;  // each must be on a line of its own, in this order
  } cases[] = {
      {"not a number", with(1, "two\tTW\tTwin"), {":2: not a decimal number: \"two\"", ": 1 position of 1..9 missing: 2"}},
      {"a blank before the number", with(3, " 4"), {":4: not a decimal number: \" 4\""}},
      {"position 0", with(0, "0"), {":1: position 0 outside 1..9"}},
      {"beyond the end", with(8, "10\tX\tY"), {":9: position 10 outside 1..9", ": 1 position of 1..9 missing: 9"}},
      {"twice", with(4, "2"), {":5: position 2 given twice, on lines 2 and 5", ": 1 position of 1..9 missing: 5"}},
      {"missing", join({good[0], good[2], good[3], good[5]}), {": 5 positions of 1..9 missing: 2, 5, 7, 8, 9"}},
      {"six missing", join({good[0], good[2], good[3]}), {": 6 positions of 1..9 missing: 2, 5, 6, 7, 8, ..."}},
      {"an older name", with(6, "7\tNET\tFidonet nodelist"),
       {":7: position 7 does not match the list: the line says group \"NET\", name \"Fidonet nodelist\", the list holds "
        "group \"NET\", name \"Fidonet nodelists\""}},
      {"another group", with(7, "8\tDOS"), {":8: position 8 does not match the list: the line says group \"DOS\", the list holds group \"NET\""}},
      {"a NUL byte", with(2, std::string("3\tX\0", 4)), {":3: a NUL byte", ": 1 position of 1..9 missing: 3"}},
      {"a line longer than 64 KiB", with(5, "6\t" + std::string(65535, 'x')),
       {":6: a line longer than 65536 bytes", ": 1 position of 1..9 missing: 6"}},
      {"an empty file", "", {": 9 positions of 1..9 missing: 1, 2, 3, 4, 5, ..."}},
      {"fourteen faults", join(many),
       {":10: not a decimal number: \"junk\"", ":19: not a decimal number: \"junk\"", "plintago: 4 more faults"}},
      {"blanks in place of tabs, and an older name", with(6, "7    NET   Fidonet nodelist"),
       {":7: position 7 does not match the list: the line says \"NET Fidonet nodelist\", the list holds group \"NET\", "
        "name \"Fidonet nodelists\"; fields are separated by tabs (as plintago --list writes them)"}},
      {"blanks in front of the position", with(3, "   4   ABC"),
       {":4: not a decimal number: \"   4   ABC\"; fields are separated by tabs (as plintago --list writes them)"}},
  };
  for (const auto& l : layouts)
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(l.list) + ": " + c.what);
      fixturehost h(l);
      tempdir scratch;
      writefile(scratch / "order.txt", c.order);
      const auto before = snapshot(h.dir.path);
      for (bool fromstdin : {false, true}) {
        headlessrun r = fromstdin ? runprog({"--order", l.list, "-"}, hostenv(h.dir.path), c.order)
                          : runprog({"--order", l.list, scratch / "order.txt"}, hostenv(h.dir.path));
        const std::string name = fromstdin ? "(standard input)" : scratch / "order.txt";
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> said = lines(r.err);
        ASSERT_GE(said.size(), 2u) << r.err;
        EXPECT_LE(said.size(), 12u) << r.err;
        std::size_t at = 0;
        for (auto& s : c.said) {
          std::string want = s.rfind("plintago: ", 0) == 0 ? s : "plintago: " + name + s;
          auto found = std::find_if(said.begin() + static_cast<long>(at), said.end(),
                                    [&](const std::string& line) { return line.rfind(want, 0) == 0; });
          ASSERT_NE(found, said.end()) << "no line " << want << " in\n" << r.err;
          at = static_cast<std::size_t>(found - said.begin()) + 1;
        }
        EXPECT_EQ(said.back(), "plintago: the order is not applied; nothing written");
        EXPECT_EQ(snapshot(h.dir.path), before);
      }
    }
}

TEST(Order, AnEndlessOrderIsReadOnlyAsFarAsAnOrderCanHold) {
  // Past 15000 lines that name areas, or past 64 MiB, the read ends: one
  // line says so, exit 1, nothing written; a device or a pipe that never
  // ends is no exception.
  fixturehost h(layouts[0]);
  const auto before = snapshot(h.dir.path);
  const std::string areas = " names more than 15000 areas, more than a list can hold; the order is not applied; nothing written";
  const std::string bytes =
      " holds more than 64 MiB, more than an order of 15000 areas needs; the order is not applied; nothing written";
  struct { const char* file; std::string endless; std::string said; } cases[] = {
      {"/dev/zero", "", "plintago: /dev/zero" + bytes},
      {"/dev/urandom", "", "plintago: /dev/urandom" + areas},
      {"-", "1\tNET\tFidonet nodelists\n", "plintago: (standard input)" + areas},
      {"-", "\n", "plintago: (standard input)" + bytes},
      {"-", "# a comment\n", "plintago: (standard input)" + bytes},
  };
  for (auto& c : cases) {
    // Fed in pieces of 64 KiB, as a pipe takes them.
    for (std::size_t line = c.endless.size(); !c.endless.empty() && c.endless.size() < (64u << 10) - line;)
      c.endless += c.endless.substr(0, line);
    SCOPED_TRACE(std::string(c.file) + (c.endless.empty() ? "" : " from " + testing::PrintToString(c.endless.substr(0, 12))));
    const headlessrun r =
        startheadless({"--order", "fareas", c.file}, hostenv(h.dir.path), script).finish(c.endless, !c.endless.empty());
    EXPECT_EQ(r.code(), 1) << r.status;
    EXPECT_EQ(r.err, c.said + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(h.dir.path), before);
  }
  // 15000 lines that name areas are read to their end (and are faults
  // here, where the list holds 9).
  std::string most;
  for (int k = 0; k < 15000; ++k) most += "1\tNET\tFidonet nodelists\n";
  const headlessrun r = runprog({"--order", "fareas", "-"}, hostenv(h.dir.path), most);
  EXPECT_EQ(r.code(), 1);
  EXPECT_TRUE(has(r.err, "plintago: the order is not applied; nothing written\n")) << r.err;
  EXPECT_FALSE(has(r.err, areas)) << r.err;
  EXPECT_EQ(snapshot(h.dir.path), before);
}

TEST(Order, AFileThatCannotBeReadOrABadCommandLine) {
  fixturehost h(layouts[0]);
  const auto before = snapshot(h.dir.path);
  tempdir scratch;
  struct {
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {{"--order", "fareas", scratch / "none.txt"}, 1, "plintago: cannot read " + scratch / "none.txt" + ": No such file or directory"},
      {{"--order", "fareas", scratch.path}, 1, "plintago: cannot read " + scratch.path + ": Is a directory"},
      {{"--order", "fareas"}, 2, "needs the file that holds the order"},
      {{"--order"}, 2, "fareas or mareas"},
      {{"--order", "fareas", "a", "b"}, 2, "unexpected argument \"b\""},
      {{"--order", "xareas", "a"}, 2, "\"xareas\""},
      {{"--order", "fareas", "a", "--backup"}, 2, "--backup is an option of --list, not of --order"},
      {{"--order", "-n", "fareas", "a"}, 2, "\"-n\""},
      {{"--restore", "fareas", "a"}, 2, "unexpected argument \"a\""},
      {{"--restore"}, 2, "fareas or mareas"},
      {{"--restore=", "-n"}, 2, "not \"\""},
      {{"--list", "fareas", "-n"}, 2, "--dry-run is an option of --order and --restore, not of --list"},
      {{"--restore", "fareas", "--partial"}, 2, "--partial is an option of --order, not of --restore"},
      {{"--list", "mareas", "-p"}, 2, "--partial is an option of --order, not of --list"},
      {{"--order", "fareas", "a", "--last"}, 2, "--last places the areas of a partial order; it needs --partial"},
      {{"--list=fareas", "--backup", "x"}, 2, "unexpected argument \"x\""},
      {{"--help=x"}, 2, "\"--help=x\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    headlessrun r = runprog(c.args, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), c.code);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(has(r.err, c.said)) << r.err;
    if (c.code == 2) {
      EXPECT_TRUE(has(r.err, "plintago --help shows the usage")) << r.err;
    }
    EXPECT_EQ(snapshot(h.dir.path), before);
  }
}

TEST(Order, ListNamesInAnyCaseAndTheEqualsForm) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    fixturehost h(l);
    const std::string plain = runprog({"--list", l.list}, hostenv(h.dir.path)).out;
    ASSERT_EQ(lines(plain).size(), 9u);
    std::string upper = l.list, mixed = l.list;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    mixed[0] = static_cast<char>(mixed[0] - 'a' + 'A');
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--list", upper}, {"--list", mixed}, {"--list=" + std::string(l.list)}, {"--list=" + upper}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      headlessrun r = runprog(args, hostenv(h.dir.path));
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(r.out, plain);
    }
    headlessrun r = runprog({"--order=" + mixed, "-", "-n"}, hostenv(h.dir.path), plain);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, std::string("plintago: ") + l.file + " already holds this order; nothing written\n");
  }
}

TEST(Order, TheSameOrderAndADryRunWriteNothing) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    fixturehost h(l);
    const auto before = snapshot(h.dir.path);
    const std::string listed = runprog({"--list", l.list}, hostenv(h.dir.path)).out;
    headlessrun same = runprog({"--order", l.list, "-"}, hostenv(h.dir.path), listed);
    EXPECT_EQ(same.code(), 0);
    EXPECT_EQ(same.err, std::string("plintago: ") + l.file + " already holds this order; nothing written\n");
    EXPECT_EQ(snapshot(h.dir.path), before);

    std::string tac;
    std::vector<std::string> v = lines(listed);
    for (auto it = v.rbegin(); it != v.rend(); ++it) tac += *it + "\n";
    for (auto args : std::vector<std::vector<std::string>>{{"--order", l.list, "-", "--dry-run"},
                                                            {"--order", l.list, "-n", "-"},
                                                            {"--order", l.list, "--", "-", "-n"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      if (args[2] == "--") args = {"--order", l.list, "-n", "--", "-"};
      headlessrun dry = runprog(args, hostenv(h.dir.path), tac);
      EXPECT_EQ(dry.code(), 0) << dry.err;
      EXPECT_EQ(dry.err, std::string("plintago: ") + l.file +
                             " would be saved: 8 areas moved\nplintago: the list as it is would be kept in " + l.backup +
                             "\n");
      EXPECT_EQ(snapshot(h.dir.path), before);
    }
  }
}

TEST(Order, AListChangedBetweenTheReadAndTheSaveIsNotSaved) {
  // The order comes through a FIFO that the test holds open: the program
  // has loaded the list when it opens the FIFO, and the host changes the
  // list file before the order arrives, as another program would while
  // the order is still being made.
  struct {
    const char* what;
    std::string (*change)(const std::string& data, std::size_t size);
  } changes[] = {
      {"an area renamed in place",
       [](const std::string& data, std::size_t size) {
         std::string d = data;
         std::size_t name = size == 391 ? 8 : 89;
         d[size * 6 + name + 1] = 'f';  // "Fidonet" becomes "fidonet"
         return d;
       }},
      {"an area appended",
       [](const std::string& data, std::size_t size) {
         return data + (size == 391 ? hostwriter::farearecord({"New area", "NEW"}, 77)
                                    : hostwriter::marearecord({"New area", "NEW"}, 77));
       }},
      {"two areas swapped",
       [](const std::string& data, std::size_t size) { return inorder(data, size, {2, 1, 3, 4, 5, 6, 7, 8, 9}); }},
  };
  for (const auto& l : layouts)
    for (auto& c : changes) {
      SCOPED_TRACE(std::string(l.list) + ": " + c.what);
      fixturehost h(l);
      tempdir scratch;
      const std::string listed = runprog({"--list", l.list}, hostenv(h.dir.path)).out;
      std::string tac;
      std::vector<std::string> v = lines(listed);
      for (auto it = v.rbegin(); it != v.rend(); ++it) tac += *it + "\n";
      ASSERT_EQ(mkfifo((scratch / "order").c_str(), 0600), 0);
      headlessprog s = startheadless({"--order", l.list, scratch / "order"}, hostenv(h.dir.path), script);
      int fifo = open((scratch / "order").c_str(), O_WRONLY);  // returns once the program opened it
      ASSERT_GE(fifo, 0);
      const std::string changed = c.change(h.data, l.size);
      writefile(h.dir / l.file, changed);
      const auto before = snapshot(h.dir.path);
      ASSERT_EQ(write(fifo, tac.data(), tac.size()), static_cast<ssize_t>(tac.size()));
      close(fifo);
      headlessrun r = s.finish();
      EXPECT_EQ(r.code(), 1);
      EXPECT_EQ(r.err, std::string("plintago: ") + l.file + " changed since it was loaded: not saved\n");
      EXPECT_EQ(snapshot(h.dir.path), before);
      EXPECT_EQ(readfile(h.dir / l.file), changed);
      EXPECT_FALSE(fileexists(h.dir / l.backup));
    }
}

namespace {

// In the editor: the file areas (or the mail areas), area 1 tagged and
// moved to the end, saved, and the program left through the menu. Returns
// everything the program wrote to its terminal, stderr included.
std::string editorsave(const tempdir& dir, bool mailareas) {
  using namespace keys;
  ptyprog p({PLINTAGO_BIN}, nohistory(progenv(dir.path.c_str())));
  EXPECT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(mailareas ? down + enter : enter);
  EXPECT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
  p.send(enter + f9);
  EXPECT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p.screen().dump();
  p.sendesc();
  EXPECT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
  p.send(enter);
  EXPECT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.sendesc();
  int status = p.waitexit(15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return p.output();
}

}  // namespace

// The editor's save of the list of l, the lines about it, and two restores.
static void saveandrestore(const layout& l) {
  {
    fixturehost h(l);
    const bool mail = &l == &layouts[1];
    // Behind the records, bytes that make no whole one.
    const std::string loaded = h.data + "TAIL";
    writefile(h.dir / l.file, loaded);

    std::string shown = editorsave(h.dir, mail);
    const std::vector<int> savedorder = {2, 3, 4, 5, 6, 7, 8, 9, 1};
    ASSERT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, savedorder));
    ASSERT_EQ(readfile(h.dir / l.backup), loaded);
    // The lines about the save come once the terminal is given back: behind
    // the last sequence the program sent, the shell's newline for each.
    const std::string summary = std::string("plintago: ") + l.file + " saved: 1 area moved; undo: plintago --restore " +
                                l.list + "\r\nplintago: the list as it was is in " + l.backup +
                                "\r\nplintago: the 4 bytes past the last whole record of " + l.file + " are kept in " +
                                l.backup + " only\r\n";
    ASSERT_GE(shown.size(), summary.size());
    EXPECT_EQ(shown.substr(shown.size() - summary.size()), summary) << shown.substr(shown.size() > 600 ? shown.size() - 600 : 0);
    EXPECT_EQ(shown.substr(0, shown.size() - summary.size()).rfind("\x1b[?25h"),
              shown.size() - summary.size() - std::string("\x1b[?25h").size())
        << "the terminal was not given back before the lines";

    // The host changes a field it owns in two records after the save, one
    // of them a twin: those find their places by name and group, and keep
    // the host's bytes.
    std::string now = readfile(h.dir / l.file);
    now[0 * l.size + 2] = 'H';  // the saved list's first record: area 2, a twin
    now[5 * l.size + 3] = 'H';  // the saved list's sixth: area 7
    writefile(h.dir / l.file, now);
    std::string want = inorder(now, l.size, {9, 1, 2, 3, 4, 5, 6, 7, 8});

    headlessrun r = runprog({"--restore", l.list}, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(lines(r.err).at(0), std::string("plintago: ") + l.file + " restored from " + l.backup +
                                      ": 1 area moved; undo: plintago --restore " + l.list);
    EXPECT_EQ(lines(r.err).at(1), std::string("plintago: the list as it was is in ") + l.backup);
    EXPECT_EQ(readfile(h.dir / l.file), want);
    EXPECT_EQ(readfile(h.dir / l.file).substr(l.size, l.size), now.substr(0, l.size)) << "twin 2 is not at its place";
    EXPECT_EQ(readfile(h.dir / l.file).substr(4 * l.size, l.size), h.data.substr(4 * l.size, l.size))
        << "twin 5 is not at its place";
    EXPECT_EQ(readfile(h.dir / l.backup), now);
    EXPECT_EQ(dirnames(h.dir.path).size(), 3u) << "a temporary name remains";

    headlessrun again = runprog({"--restore", l.list}, hostenv(h.dir.path));
    EXPECT_EQ(again.code(), 0) << again.err;
    EXPECT_EQ(readfile(h.dir / l.file), now);
    EXPECT_EQ(readfile(h.dir / l.backup), want);
    EXPECT_EQ(dirnames(h.dir.path).size(), 3u) << "a temporary name remains";
  }
}

TEST(Restore, UndoesAnEditorSaveOfTheFileAreasAndASecondRestoreUndoesTheFirst) { saveandrestore(layouts[0]); }
TEST(Restore, UndoesAnEditorSaveOfTheMailAreasAndASecondRestoreUndoesTheFirst) { saveandrestore(layouts[1]); }

TEST(Editor, AMoveBackToTheOrderAsLoadedWritesNothingAndKeepsTheOlderBackup) {
  // --order reverses the list, so that the backup holds the only copy of
  // the original order; then in the editor area 1 goes to the end (F9) and
  // back to the front (F8), and the save question is answered: the order
  // is the one loaded, so nothing is written and that backup stays. On a
  // host without a backup the line names none.
  using namespace keys;
  for (const auto& l : layouts) {
    for (const bool withbackup : {true, false}) {
      SCOPED_TRACE(std::string(l.list) + (withbackup ? ", a backup" : ", no backup"));
      fixturehost h(l);
      std::string listnow = h.data;
      if (withbackup) {
        std::string tac;
        const std::vector<std::string> listed = lines(runprog({"--list", l.list}, hostenv(h.dir.path)).out);
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) tac += *it + "\n";
        headlessrun r = runprog({"--order", l.list, "-"}, hostenv(h.dir.path), tac);
        ASSERT_EQ(r.code(), 0) << r.err;
        ASSERT_EQ(readfile(h.dir / l.backup), h.data);
        listnow = inorder(h.data, l.size, reversed(9));
      }
      ASSERT_EQ(fileexists(h.dir / l.backup), withbackup);
      const auto before = snapshot(h.dir.path);

      ptyprog p({PLINTAGO_BIN}, nohistory(progenv(h.dir.path.c_str())));
      ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
      p.send(&l == &layouts[1] ? down + enter : enter);
      ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
      p.send(enter + f9 + f8);
      ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p.screen().dump();
      p.sendesc();
      ASSERT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
      p.send("y");
      ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
      p.sendesc();
      const int status = p.waitexit(15000);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

      if (withbackup) {
        EXPECT_EQ(readfile(h.dir / l.backup), h.data) << "the backup of the original order is gone";
      }
      EXPECT_EQ(readfile(h.dir / l.file), listnow);
      EXPECT_EQ(snapshot(h.dir.path), before) << "the host directory was written";
      // The line stands below the program, once the terminal is given back.
      const std::string shown = p.output();
      const std::string said = std::string("plintago: ") + l.file + ": the order is as loaded; nothing written" +
                               (withbackup ? std::string(", ") + l.backup + " kept" : std::string()) + "\r\n";
      ASSERT_GE(shown.size(), said.size());
      EXPECT_EQ(shown.substr(shown.size() - said.size()), said) << shown.substr(shown.size() > 600 ? shown.size() - 600 : 0);
      EXPECT_EQ(shown.substr(0, shown.size() - said.size()).rfind("\x1b[?25h"),
                shown.size() - said.size() - std::string("\x1b[?25h").size())
          << "the terminal was not given back before the line";
    }
  }
}

TEST(Restore, TwinsUntouchedSinceTheSaveEachFindItsOwnRecord) {
  // Twins swapped by a save: each still has its own bytes, so each goes
  // back to where its bytes were, not merely to the first twin's place.
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    fixturehost h(l);
    writefile(h.dir / l.backup, h.data);
    writefile(h.dir / l.file, inorder(h.data, l.size, {5, 1, 3, 4, 2, 6, 7, 8, 9}));
    headlessrun r = runprog({"--restore", l.list}, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(readfile(h.dir / l.file), h.data);
  }
}

TEST(Restore, ALargeListFindsEveryRecordAcrossThePiecesTheBackupIsReadIn) {
  // 1000 areas, more than six of the pieces the backup is read in, with
  // twins and records the host changed since the save in different
  // pieces: every backup record first looks for its very bytes, and only
  // then do the rest go by name and group, the k-th to the k-th.
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    std::vector<area> areas = hostwriter::samplefareas(1000);
    areas[699] = areas[2];  // twins 3 and 700, which differ in their other bytes
    areas[899] = areas[9];  // twins 10 and 900
    const std::string backup = l.data(areas);
    // Each record as the list holds it now: the host changed a byte behind
    // the name and group of every seventh record (area 3 among them, not
    // its twin 700) and of both twins 10 and 900.
    std::vector<std::string> now;
    for (std::size_t j = 0; j < 1000; ++j) {
      now.push_back(backup.substr(j * l.size, l.size));
      if (j % 7 == 2 || j == 9 || j == 899) now.back().back() ^= 0x5A;
    }
    std::string list;
    for (std::size_t j = 1000; j-- > 0;) list += now[j];
    tempdir dir;
    writefile(dir / l.file, list);
    writefile(dir / l.backup, backup);
    headlessrun r = runprog({"--restore", l.list}, hostenv(dir.path));
    ASSERT_EQ(r.code(), 0) << r.err;
    // Area 3 takes its own record although twin 700's comes first in the
    // list: 700 found its very bytes before any match by name. Twins 10
    // and 900 both changed: the first of the list's two (900's, in the
    // reversed list) goes to the first of the backup's.
    std::string want;
    for (std::size_t j = 0; j < 1000; ++j) want += now[j == 9 ? 899 : j == 899 ? 9 : j];
    EXPECT_TRUE(readfile(dir / l.file) == want) << "the restored list differs";
    EXPECT_TRUE(readfile(dir / l.backup) == list) << "the list as it was is not the backup";
  }
}

TEST(Restore, RefusedWhenTheAreasDifferOrThereIsNoBackup) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    const std::string extra = &l == &layouts[0] ? hostwriter::farearecord({"New area", "NEW"}, 50)
                                                 : hostwriter::marearecord({"New area", "NEW"}, 50);
    struct {
      const char* what;
      bool backup;  // a backup file is written
      std::string listtail, backuptail;
      std::vector<std::string> said;
    } cases[] = {
        {"an area appended since", true, extra, "",
         {std::string("plintago: ") + l.backup + " and " + l.file +
              " do not hold the same areas, so the host has added or removed areas since the save; nothing written",
          std::string("plintago: 1 area only in ") + l.file + ": 10 \"New area\" (group NEW)",
          std::string("plintago: 0 areas only in ") + l.backup}},
        {"an area removed since", true, "", extra,
         {std::string("plintago: ") + l.backup + " and " + l.file +
              " do not hold the same areas, so the host has added or removed areas since the save; nothing written",
          std::string("plintago: 0 areas only in ") + l.file,
          std::string("plintago: 1 area only in ") + l.backup + ": 10 \"New area\" (group NEW)"}},
        {"no backup", false, "", "",
         {"plintago: cannot restore " + std::string("DIR/") + l.file + ": there is no backup DIR/" + l.backup}},
    };
    for (auto& c : cases) {
      SCOPED_TRACE(c.what);
      fixturehost h(l);
      writefile(h.dir / l.file, inorder(h.data, l.size, reversed(9)) + c.listtail);
      if (c.backup) writefile(h.dir / l.backup, h.data + c.backuptail);
      const auto before = snapshot(h.dir.path);
      for (const char* dry : {"", "-n"}) {
        std::vector<std::string> args = {"--restore", l.list};
        if (*dry) args.push_back(dry);
        headlessrun r = runprog(args, hostenv(h.dir.path));
        EXPECT_EQ(r.code(), 1);
        std::vector<std::string> want;
        for (auto s : c.said) {
          for (std::size_t at; (at = s.find("DIR/")) != std::string::npos;) s.replace(at, 3, h.dir.path);
          want.push_back(s);
        }
        EXPECT_EQ(lines(r.err), want);
        EXPECT_EQ(snapshot(h.dir.path), before);
      }
    }
    // A backup that is not a file.
    fixturehost h(l);
    ASSERT_EQ(mkdir((h.dir / l.backup).c_str(), 0755), 0);
    headlessrun r = runprog({"--restore", l.list}, hostenv(h.dir.path));
    EXPECT_EQ(r.code(), 1);
    // On stderr the paths are the system's.
    EXPECT_EQ(r.err, "plintago: cannot restore " + h.dir.path + "/" + l.file + ": the backup " + h.dir.path + "/" +
                         l.backup + " is not a regular file\n");
  }
}

TEST(Restore, ADryRunSaysWhatWouldBeSavedAndWritesNothing) {
  fixturehost h(layouts[0]);
  writefile(h.dir / "FAREAS.BAK", h.data);
  writefile(h.dir / "FAREAS.DAT", inorder(h.data, 391, reversed(9)));
  const auto before = snapshot(h.dir.path);
  headlessrun r = runprog({"--restore=FAREAS", "--dry-run"}, hostenv(h.dir.path));
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err,
            "plintago: FAREAS.DAT would be restored from FAREAS.BAK: 8 areas moved\n"
            "plintago: the list as it is would be kept in FAREAS.BAK\n");
  EXPECT_EQ(snapshot(h.dir.path), before);
  // The backup as the list: nothing to do.
  writefile(h.dir / "FAREAS.DAT", h.data);
  r = runprog({"--restore", "fareas"}, hostenv(h.dir.path));
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "plintago: FAREAS.DAT already holds the order of FAREAS.BAK; nothing written\n");
}

TEST(ListBackup, ListsTheBackupInTheListingFormat) {
  for (const auto& l : layouts)
    for (const char* stored : {"upper", "lower"}) {
      SCOPED_TRACE(std::string(l.list) + ", backup name in " + stored + " case");
      fixturehost h(l);
      const std::string older = inorder(h.data, l.size, reversed(9)) + "xyz";
      std::string name = l.backup;
      if (std::string(stored) == "lower")
        for (char& c : name) c = static_cast<char>(std::tolower(c));
      writefile(h.dir / name, older);
      // What --list prints for a list file of those bytes.
      tempdir other;
      writefile(other / l.file, older);
      headlessrun want = runprog({"--list", l.list}, hostenv(other.path));
      ASSERT_EQ(lines(want.out).size(), 9u);
      const auto before = snapshot(h.dir.path);
      headlessrun r = runprog({"--list", l.list, "--backup"}, hostenv(h.dir.path));
      EXPECT_EQ(r.code(), 0);
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, "plintago: " + h.dir.path + "/" + l.backup + " ends in 3 bytes that make no whole record; not listed\n");
      EXPECT_EQ(snapshot(h.dir.path), before);
    }
  fixturehost h(layouts[1]);
  headlessrun none = runprog({"--list=mareas", "--backup"}, hostenv(h.dir.path));
  EXPECT_EQ(none.code(), 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "plintago: there is no backup " + h.dir.path + "/MAREAS.BAK (a save makes it)\n");
}

TEST(Order, OnATerminalItLeavesTheTerminalsModesAlone) {
  fixturehost h(layouts[0]);
  tempdir scratch;
  const std::string listed = runprog({"--list", "fareas"}, hostenv(h.dir.path)).out;
  std::string tac;
  std::vector<std::string> v = lines(listed);
  for (auto it = v.rbegin(); it != v.rend(); ++it) tac += *it + "\n";
  writefile(scratch / "order.txt", tac);
  std::string script = "stty -g > " + scratch / "before" + "; " + PLINTAGO_BIN + " --order fareas " + scratch / "order.txt" +
                       "; echo \"rc=$?\"; stty -g > " + scratch / "after" + "; printf DONE; sleep 0.3";
  ptyprog p({"/bin/sh", "-c", script}, nohistory(progenv(h.dir.path.c_str())));
  ASSERT_TRUE(p.waitfortext("DONE", 8000)) << p.screen().dump();
  EXPECT_EQ(readfile(scratch / "before"), readfile(scratch / "after"));
  EXPECT_TRUE(has(p.screen().dump(), "rc=0")) << p.screen().dump();
  EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << "the program sent an escape sequence";
  EXPECT_EQ(readfile(h.dir / "FAREAS.DAT"), inorder(h.data, 391, reversed(9)));
}

namespace {

// The listing of list l in dir, its lines in reverse order, each behind
// how (a line of the listing in, the line of the order file out).
std::string reversedlisting(const std::string& dir, const layout& l, std::string (*how)(const std::string&)) {
  const std::vector<std::string> listed = lines(runprog({"--list", l.list}, hostenv(dir)).out);
  std::string order;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) order += how(*it) + "\n";
  return order;
}

// A listing line with its tabs as a terminal shows them: up to the next
// multiple of 8 columns (bytes, as expand counts them), and the blanks a
// copy from the terminal leaves at the end.
std::string astyped(const std::string& line) {
  std::string out;
  for (char ch : line) {
    if (ch != '\t') {
      out += ch;
      continue;
    }
    do out += ' '; while (out.size() % 8 != 0);
  }
  return out + "   ";
}

}  // namespace

TEST(Order, AByteOrderMarkAndFieldsSeparatedByBlanksAreRead) {
  struct {
    const char* what;
    std::string (*how)(const std::string&);
    std::string before;  // in front of the first line
    bool expand;         // the file run through expand(1)
  } cases[] = {
      {"a byte-order mark", [](const std::string& line) { return line; }, "\xEF\xBB\xBF", false},
      {"a byte-order mark and CR LF", [](const std::string& line) { return line + "\r"; }, "\xEF\xBB\xBF", false},
      {"run through expand", [](const std::string& line) { return line; }, "", true},
      {"copied from a terminal", astyped, "\xEF\xBB\xBF", false},
      {"one blank between the fields", [](const std::string& line) {
         std::string out = line;
         std::replace(out.begin(), out.end(), '\t', ' ');
         return out;
       }, "", false},
      {"the position and the group only", [](const std::string& line) {
         return line.substr(0, line.find('\t')) + "  " + field(line, 1);
       }, "", false},
  };
  for (const auto& l : layouts)
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(l.list) + ": " + c.what);
      fixturehost h(l);
      tempdir scratch;
      writefile(scratch / "order.txt", c.before + reversedlisting(h.dir.path, l, c.how));
      if (c.expand) {
        ASSERT_EQ(runshell("expand '" + scratch / "order.txt" + "' > '" + scratch / "expanded" + "'; echo $?"), "0\n");
        ASSERT_EQ(readfile(scratch / "expanded").find('\t'), std::string::npos);
        std::rename((scratch / "expanded").c_str(), (scratch / "order.txt").c_str());
      }
      headlessrun r = runprog({"--order", l.list, scratch / "order.txt"}, hostenv(h.dir.path));
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(r.err, std::string("plintago: ") + l.file + " saved: 8 areas moved; undo: plintago --restore " + l.list +
                           "\nplintago: the list as it was is in " + l.backup + "\n");
      EXPECT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, reversed(9)));
      EXPECT_EQ(readfile(h.dir / l.backup), h.data);
    }

  // Runs of blanks inside a name, and at its end, are folded as those of
  // the line are.
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::string(l.list) + ": blanks inside the names");
    tempdir dir;
    const std::string data = l.data({{"Two  blanks   inside", "GR"}, {"A blank behind ", "X Y"}, {"Third", "T"}});
    writefile(dir / l.file, data);
    headlessrun r = runprog({"--order", l.list, "-"}, hostenv(dir.path), "2 X Y A blank behind\n3\n1   GR Two blanks inside\n");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(readfile(dir / l.file), inorder(data, l.size, {2, 3, 1}));
  }
}

TEST(Order, AFileMadeFromAnOlderListSaysSoBehindTheFaults) {
  struct {
    const char* what;
    void (*change)(const tempdir& dir, const layout& l, const std::string& data);  // after the order was made
    std::string order;  // "" for the reversed listing
    int holds;          // the areas the list holds then; 0: no line about an older list
    int names;
  } cases[] = {
      {"the host appended an area",
       [](const tempdir& dir, const layout& l, const std::string& data) {
         writefile(dir / l.file, data + (l.size == 391 ? hostwriter::farearecord({"New area", "NEW"}, 70)
                                                       : hostwriter::marearecord({"New area", "NEW"}, 70)));
       },
       "", 10, 9},
      {"the list was reordered since",
       [](const tempdir& dir, const layout& l, const std::string& data) {
         writefile(dir / l.file, inorder(data, l.size, {2, 3, 4, 5, 6, 7, 8, 9, 1}));
       },
       "", 9, 9},
      {"one area renamed since",
       [](const tempdir& dir, const layout& l, const std::string& data) {
         std::string d = data;
         d[l.size * 6 + (l.size == 391 ? 8 : 89) + 1] = 'f';  // "Fidonet" becomes "fidonet"
         writefile(dir / l.file, d);
       },
       "", 0, 0},
      {"a position given twice", [](const tempdir&, const layout&, const std::string&) {}, "1\n2\n3\n4\n2\n6\n7\n8\n9\n", 0,
       0},
  };
  for (const auto& l : layouts)
    for (auto& c : cases)
      for (bool fromstdin : {false, true}) {
        SCOPED_TRACE(std::string(l.list) + ": " + c.what + (fromstdin ? ", from standard input" : ""));
        fixturehost h(l);
        tempdir scratch;
        const std::string order =
            c.order.empty() ? reversedlisting(h.dir.path, l, [](const std::string& line) { return line; }) : c.order;
        writefile(scratch / "order.txt", order);
        c.change(h.dir, l, h.data);
        const auto before = snapshot(h.dir.path);
        headlessrun r = fromstdin ? runprog({"--order", l.list, "-"}, hostenv(h.dir.path), order)
                          : runprog({"--order", l.list, scratch / "order.txt"}, hostenv(h.dir.path));
        EXPECT_EQ(r.code(), 1);
        const std::vector<std::string> said = lines(r.err);
        ASSERT_GE(said.size(), 2u) << r.err;
        EXPECT_EQ(said.back(), "plintago: the order is not applied; nothing written");
        if (c.holds == 0) {
          EXPECT_FALSE(has(r.err, "has changed since")) << r.err;
        } else {
          const std::string file = fromstdin ? "the order" : scratch / "order.txt";
          EXPECT_EQ(said[said.size() - 2],
                    "plintago: the list has changed since " +
                        (fromstdin ? std::string("the order on standard input") : file) + " was made (it holds " +
                        std::to_string(c.holds) + " areas, " + file + " names " + std::to_string(c.names) +
                        "); make it again with plintago --list " + l.list)
              << r.err;
        }
        EXPECT_EQ(snapshot(h.dir.path), before);
      }
}

TEST(Order, APartialOrderPutsTheAreasItNamesFirstOrLast) {
  for (const auto& l : layouts) {
    const std::vector<area> areas = &l == &layouts[0] ? hostwriter::samplefareas(60) : hostwriter::samplemareas(60);
    const std::string data = l.data(areas);
    std::vector<std::string> listed;
    {
      tempdir dir;
      writefile(dir / l.file, data);
      listed = lines(runprog({"--list", l.list}, hostenv(dir.path)).out);
    }
    ASSERT_EQ(listed.size(), 60u);
    // Three areas, each named another way: a whole listing line, the
    // position alone, the fields separated by blanks; and a comment.
    const std::string order = "# to the front\n" + listed[41] + "\n7\n" + astyped(listed[59]) + "\n";
    const std::vector<int> named = {42, 7, 60};
    std::vector<int> others;
    for (int k = 1; k <= 60; ++k)
      if (std::find(named.begin(), named.end(), k) == named.end()) others.push_back(k);
    struct {
      std::vector<std::string> options;
      bool last;
    } cases[] = {{{"--partial"}, false}, {{"-p"}, false}, {{"--partial", "--last"}, true}, {{"--last", "-p"}, true}};
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(l.list) + " " + testing::PrintToString(c.options));
      tempdir dir;
      writefile(dir / l.file, data);
      std::vector<int> want = c.last ? others : named;
      for (int k : c.last ? named : others) want.push_back(k);
      std::vector<std::string> args = {"--order", l.list, "-"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      headlessrun r = runprog(args, hostenv(dir.path), order);
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(r.err, std::string("plintago: ") + l.file + " saved: " + areasmoved(movedby(want)) +
                           "; undo: plintago --restore " + l.list + "\nplintago: the list as it was is in " + l.backup +
                           "\n");
      EXPECT_EQ(readfile(dir / l.file), inorder(data, l.size, want));
      EXPECT_EQ(readfile(dir / l.backup), data);
    }

    // Every check of a whole order holds for the lines there are; only
    // the positions not named are no fault.
    tempdir dir;
    writefile(dir / l.file, data);
    const auto before = snapshot(dir.path);
    headlessrun twice = runprog({"--order", l.list, "-", "--partial"}, hostenv(dir.path), "7\n42\n7\n61\n");
    EXPECT_EQ(twice.code(), 1);
    EXPECT_EQ(lines(twice.err), (std::vector<std::string>{"plintago: (standard input):3: position 7 given twice, on lines 1 and 3",
                                                          "plintago: (standard input):4: position 61 outside 1..60",
                                                          "plintago: the order is not applied; nothing written"}));
    headlessrun none = runprog({"--order", l.list, "-", "-p", "--last"}, hostenv(dir.path), "# nothing\n");
    EXPECT_EQ(none.code(), 0) << none.err;
    EXPECT_EQ(none.err, std::string("plintago: ") + l.file + " already holds this order; nothing written\n");
    // The areas named at the end, where they already are.
    headlessrun atend = runprog({"--order", l.list, "-", "-p", "--last"}, hostenv(dir.path), "59\n60\n");
    EXPECT_EQ(atend.code(), 0) << atend.err;
    EXPECT_EQ(atend.err, std::string("plintago: ") + l.file + " already holds this order; nothing written\n");
    headlessrun alone = runprog({"--order", l.list, "-", "--last"}, hostenv(dir.path), "7\n");
    EXPECT_EQ(alone.code(), 2);
    EXPECT_EQ(alone.err, "plintago: --last places the areas of a partial order; it needs --partial; plintago --help shows "
                         "the usage\n");
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

TEST(Order, ATerminalAsStandardInputIsRefusedAtOnce) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--order", "fareas", "-"}, {"--order=mareas", "-n", "-"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    fixturehost h(layouts[0]);
    const auto before = snapshot(h.dir.path);
    std::vector<std::string> argv = {PLINTAGO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ptyprog p(argv, nohistory(progenv(h.dir.path.c_str())));
    // Nothing is typed: a program that read the terminal would wait.
    const int status = p.waitexit(3000);
    ASSERT_TRUE(WIFEXITED(status)) << "still waiting\n" << p.screen().dump();
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(p.screen().runon(1), "plintago: --order reads the order from a file or a pipe, not from the terminal")
        << p.screen().dump();
    EXPECT_EQ(p.screen().rowtext(3), "");
    EXPECT_EQ(snapshot(h.dir.path), before);
  }
}

// A partial order made by hand names an area by its position and its name
// and leaves the group out; it names few areas, which alone never makes
// the line about an older list.
TEST(Order, APartialOrderWithoutGroupsIsMatchedOnTheName) {
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.list);
    fixturehost h(l);
    const auto before = snapshot(h.dir.path);
    // A tab, blanks, and a name with glyphs outside ASCII.
    headlessrun wrong = runprog({"--order", l.list, "-", "--partial"}, hostenv(h.dir.path), "7\tFidonet nodelist\n");
    EXPECT_EQ(wrong.code(), 1);
    // The line says what the list holds; no line about an older list.
    EXPECT_EQ(lines(wrong.err),
              (std::vector<std::string>{
                  "plintago: (standard input):1: position 7 does not match the list: the line says group \"Fidonet "
                  "nodelist\", the list holds group \"NET\"",
                  "plintago: the order is not applied; nothing written"}));
    headlessrun twice = runprog({"--order", l.list, "-", "-p"}, hostenv(h.dir.path), "7\tFidonet nodelists\n7\n");
    EXPECT_EQ(twice.code(), 1);
    EXPECT_FALSE(has(twice.err, "changed since")) << twice.err;
    EXPECT_EQ(snapshot(h.dir.path), before);

    headlessrun r = runprog({"--order", l.list, "-", "--partial"}, hostenv(h.dir.path),
                    "7\tFidonet nodelists\n8  Amiga   archives\n3\tBox \xE2\x94\x80\xE2\x94\x82 and \xE2\x98\xBA stars\n");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(readfile(h.dir / l.file), inorder(h.data, l.size, {7, 8, 3, 1, 2, 4, 5, 6, 9}));
  }
}

TEST(Order, AUtf16FileIsRefusedAtOnceWithOneLine) {
  auto utf16 = [](const std::string& text, bool bigendian, bool mark) {
    std::string out = mark ? (bigendian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : "";
    for (char ch : text) out += bigendian ? std::string(1, '\0') + ch : std::string(1, ch) + '\0';
    return out;
  };
  const std::string order = "9\n8\n7\n6\n5\n4\n3\n2\n1\n";
  struct {
    const char* what;
    bool bigendian, mark;
  } cases[] = {{"little-endian with a mark", false, true},
               {"big-endian with a mark", true, true},
               {"little-endian without one", false, false},
               {"big-endian without one", true, false}};
  for (const auto& l : layouts)
    for (auto& c : cases)
      for (bool partial : {false, true}) {
        SCOPED_TRACE(std::string(l.list) + ": " + c.what + (partial ? ", --partial" : ""));
        fixturehost h(l);
        tempdir scratch;
        writefile(scratch / "order.txt", utf16(order, c.bigendian, c.mark));
        const auto before = snapshot(h.dir.path);
        std::vector<std::string> args = {"--order", l.list, scratch / "order.txt"};
        if (partial) args.push_back("-p");
        headlessrun r = runprog(args, hostenv(h.dir.path));
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, "plintago: " + scratch / "order.txt" + " is UTF-16; save it as UTF-8 (iconv -f UTF-16 -t UTF-8)\n");
        headlessrun piped = runprog({"--order", l.list, "-"}, hostenv(h.dir.path), utf16(order, c.bigendian, c.mark));
        EXPECT_EQ(piped.err, "plintago: (standard input) is UTF-16; save it as UTF-8 (iconv -f UTF-16 -t UTF-8)\n");
        EXPECT_EQ(snapshot(h.dir.path), before);
      }
}
