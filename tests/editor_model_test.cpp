// Long random key sequences against a model: after every key the editor
// state keeps its invariants, and the order of the entries equals that of
// a plain model of the block moves kept here (a vector cut and spliced).
// The screen is not looked at here, so the console writes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
namespace k = testing_support::keys;

// A key as typed, and the code the key table sees for it (PgUp and PgDn
// already folded onto Left and Right; 0 for a code that runs nothing).
struct keydef {
  std::string seq;
  int code;
  bool extended;  // a box closed by it leaves its scan code for the next turn
};

const std::vector<keydef>& keyset() {
  static const std::vector<keydef> set = {
      {k::up, 72, true},     {k::up, 72, true},     {k::down, 80, true},  {k::down, 80, true},
      {k::down, 80, true},   {k::pgup, 75, true},   {k::pgdn, 77, true},  {k::left, 75, true},
      {k::right, 77, true},  {k::home, 71, true},   {k::end, 79, true},   {k::space, 32, false},
      {k::space, 32, false}, {k::enter, 13, false}, {k::f6, 64, true},    {k::altm, 50, true},
      {k::altm, 50, true},   {k::f8, 66, true},     {k::f9, 67, true},    {k::f1, 59, true},
      {"H", 72, false},      {"P", 80, false},      {"I", 75, false},     {"K", 75, false},
      {"Q", 77, false},      {"M", 77, false},      {"G", 71, false},     {"O", 79, false},
      {"@", 64, false},      {"2", 50, false},      {"B", 66, false},     {"C", 67, false},
      {";", 59, false},      {"a", 0, false},       {"h", 0, false},      {"b", 0, false},
      {"1", 0, false},       {"\t", 0, false},
  };
  return set;
}

// The order of the records, moved the plain way: the block cut out and
// spliced in front of the area that stood at p. Returns the block's new place.
std::pair<int, int> modelmove(std::vector<int>& order, int first, int last, int p) {
  std::vector<int> block(order.begin() + first - 1, order.begin() + last);
  order.erase(order.begin() + first - 1, order.begin() + last);
  int n = static_cast<int>(block.size());
  int at = p <= first ? p - 1 : p - 1 - n;
  order.insert(order.begin() + at, block.begin(), block.end());
  return {at + 1, at + n};
}

struct listcase {
  int areas;
  int keys;
  unsigned seed;
};
void PrintTo(const listcase& c, std::ostream* os) { *os << c.areas << " areas"; }

class editormodel : public ::testing::TestWithParam<listcase> {
 protected:
  static void SetUpTestSuite() {
    static ptypair* pty = new ptypair();  // the keyboard, for the whole program
    slave = pty->slave;
    master = pty->master;
    ttyin = slave;
    ttyout = slave;
    startconsole();
    breakexits = false;
    ttyout = open("/dev/null", O_WRONLY);
  }

  static void type(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) FAIL();
    struct pollfd p {slave, POLLIN, 0};
    poll(&p, 1, 2000);
  }

  static int slave;
  static int master;
};

int editormodel::slave = -1;
int editormodel::master = -1;

void checkinvariants(const char* where) {
  ASSERT_GE(ed().curarea, 1) << where;
  ASSERT_LE(ed().curarea, ed().areacount()) << where;
  ASSERT_GE(ed().currow, 1) << where;
  ASSERT_LE(ed().currow, ed().pagerows) << where;
  ASSERT_LE(ed().currow, ed().curarea) << where;
  ASSERT_LE(ed().curarea - ed().currow + ed().pagerows, ed().areacount()) << where << ": the window is not full";
  ASSERT_EQ(ed().tagstart == 0, ed().tagend == 0) << where;
  if (ed().tagstart != 0) {
    ASSERT_LE(ed().tagstart, ed().tagend) << where;
    ASSERT_LE(ed().tagend, ed().areacount()) << where;
  }
  if (ed().tagging) {
    ASSERT_NE(ed().tagstart, 0) << where;
    ASSERT_TRUE(ed().curarea == ed().tagstart || ed().curarea == ed().tagend) << where << ": the bar left the block's ends";
  }
}

TEST_P(editormodel, RandomKeysKeepTheInvariantsAndTheOrder) {
  const listcase& c = GetParam();
  tempdir host;
  const std::string original = hostwriter::fareafile(hostwriter::numberedareas(c.areas));
  writefile(host / "FAREAS.DAT", original);
  usehost(host.path);
  alarm(120);
  openvisit();
  ASSERT_EQ(ed().areacount(), c.areas);
  EXPECT_EQ(ed().pagerows, std::min(c.areas, windowrows));

  std::vector<int> order;
  for (int i = 1; i <= c.areas; ++i) order.push_back(i);
  bool moved = false;
  std::mt19937 rng(c.seed);
  const std::vector<keydef>& set = keyset();
  auto pick = [&]() -> const keydef& { return set[rng() % set.size()]; };

  int pending = -1;  // the scan code a box closer left for the next turn
  std::string history;  // the last keys typed, for the failure messages
  for (int step = 0; step < c.keys || pending >= 0; ++step) {
    keydef key = pending >= 0 ? keydef{"", pending, true} : pick();
    pending = -1;
    const uint16_t ca = ed().curarea, ts = ed().tagstart, te = ed().tagend;
    const bool wastagging = ed().tagging, waschanged = ed().changed;
    bool inblock = ts <= ca && ca <= te;
    bool opensbox = key.code == 59 || (ed().areacount() > 0 && key.code == 50 && ts != 0 && (wastagging || inblock));
    std::string typed = key.seq;
    if (opensbox) {
      const keydef& closer = pick();
      typed += closer.seq;
      if (closer.extended) pending = closer.code;
    }
    if (!typed.empty()) type(typed);
    keyturn();
    history += testing::PrintToString(typed) + " ";
    if (history.size() > 200) history.erase(0, history.size() - 200);

    std::string where = "step " + std::to_string(step) + ", code " + std::to_string(key.code) +
                        " read as " + std::to_string(ed().key) + ", keys so far ..." + history;
    ASSERT_FALSE(ed().leave) << where;
    ASSERT_TRUE(ed().changed || !waschanged) << where << ": changed was cleared";
    if (ed().areacount() == 0) {
      ASSERT_EQ(ed().tagstart, 0) << where;
      ASSERT_EQ(ed().tagend, 0) << where;
      ASSERT_FALSE(ed().tagging) << where;
      ASSERT_FALSE(ed().changed) << where;
      continue;
    }
    checkinvariants(where.c_str());
    if (HasFatalFailure()) return;

    bool block = ts != 0 && !wastagging;
    int p = 0;
    if (key.code == 50 && block && !inblock) p = ca;
    if (key.code == 66 && block) p = 1;
    if (key.code == 67 && block) p = c.areas + 1;
    if (p != 0) {
      auto [first, last] = modelmove(order, ts, te, p);
      moved = true;
      ASSERT_EQ(ed().tagstart, first) << where;
      ASSERT_EQ(ed().tagend, last) << where;
      ASSERT_FALSE(ed().tagging) << where;
      int bar = key.code == 50 ? ca : key.code == 66 ? 1 : c.areas;
      ASSERT_EQ(ed().curarea, bar) << where;
    }
    ASSERT_EQ(ed().changed, moved) << where;
    for (int i = 1; i <= c.areas; ++i)
      ASSERT_EQ(ed().list.area(i).recno, order[static_cast<size_t>(i - 1)]) << where << ", position " << i;
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 1; i <= c.areas; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i - 1)], i);

  // Leaving with a save writes the model's order, byte for byte.
  type(k::esc);
  keyturn();
  ASSERT_TRUE(ed().leave);
  if (ed().changed) type("y");
  closevisit();
  std::string expect;
  for (int r : order) expect += original.substr(static_cast<size_t>(r - 1) * hostwriter::farecsize, hostwriter::farecsize);
  EXPECT_EQ(readfile(host / "FAREAS.DAT"), moved ? expect : original);
  // A save writes (and so keeps a backup) only when the order differs
  // from the list as loaded.
  EXPECT_EQ(fileexists(host / "FAREAS.BAK"), moved && expect != original);
  alarm(0);
}

INSTANTIATE_TEST_SUITE_P(editor, editormodel,
                         ::testing::Values(listcase{0, 200, 1}, listcase{1, 500, 2}, listcase{2, 1000, 3},
                                           listcase{18, 2000, 4}, listcase{19, 2000, 5},
                                           listcase{20, 2000, 6}, listcase{100, 3000, 7},
                                           listcase{15000, 300, 8}),
                         [](const ::testing::TestParamInfo<listcase>& i) {
                           return "areas" + std::to_string(i.param.areas);
                         });

}  // namespace
}  // namespace edtest
