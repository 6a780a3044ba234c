// Tagging and block moves, the refusals of Alt-M, the key aliases, and the
// way out with its save question, checked on the entries, on the screen
// and on the list files byte for byte.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "editor_harness.h"

namespace edtest {
namespace {

using namespace plintago;
using hostwriter::area;
namespace k = testing_support::keys;

std::vector<std::string> repeat(const std::string& key, int n) { return std::vector<std::string>(static_cast<size_t>(n), key); }

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The names of the entries in list order, one letter each in the worked example.
std::string names() {
  std::string s;
  for (int i = 1; i <= ed().areacount(); ++i) s += std::string(nameview(ed().list.area(i)));
  return s;
}

std::vector<int> upto(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Struct-timespec mtime of a file, to show it was not rewritten.
std::pair<long, long> mtime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

class editormoves : public editortest {};

// The typical task, through editlist itself: areas 5..7 to the top, Esc,
// Enter saves.
TEST_F(editormoves, TypicalTaskMovesAreasFiveToSevenToTheTopAndSaves) {
  std::vector<area> list = hostwriter::samplefareas(60);
  const std::string original = writelist(list);
  std::thread typist([&] {
    std::string keys;
    for (int i = 0; i < 4; ++i) keys += k::down;
    keys += k::space + k::down + k::down + k::space + k::f8 + k::esc;
    term.send(keys);
    // Enter once the Esc, taken alone, has brought the question.
    term.waitfor([](const terminal& t) { return t.text(28, 11, 18) == "Save changes [Y/n]"; });
    term.send(k::enter);
  });
  editlist();
  typist.join();
  term.sync();

  EXPECT_EQ(readfile(farea()), reordered(original, std::vector<int>{5, 6, 7, 1, 2, 3, 4} + upto(8, 60)));
  EXPECT_EQ(readfile(fbak()), original);

  // Above the box the screen shows the moved areas numbered 1..3 and tagged.
  auto row = [&](int n, const area& a) {
    std::string text = (n < 10 ? "    " : "   ") + std::to_string(n) + " " + a.group + "   " + a.name;
    return u32(text);
  };
  EXPECT_TRUE(shows(term, 2, 5, row(1, list[4]), yellow, green));
  EXPECT_TRUE(shows(term, 2, 6, row(2, list[5]), yellow, red));
  EXPECT_TRUE(shows(term, 2, 7, row(3, list[6]), yellow, red));
  EXPECT_TRUE(shows(term, 2, 8, row(4, list[0]), cyan, black));
  EXPECT_TRUE(shows(term, 28, 11, U"Please wait...            ", white, blue));
  EXPECT_EQ(term.text(12, 24, 3), "No ");
  EXPECT_EQ(term.text(76, 24, 3), "Yes");
}

// The worked example of the block moves: six areas A..F, the block C D
// marked with Space on C, Down, Space, and the bar then on D.
struct movecase {
  const char* what;
  std::vector<std::string> keys;  // from the bar on D
  std::string order;
  int tagstart, tagend, curarea, currow;
  bool changed;
};
void PrintTo(const movecase& c, std::ostream* os) { *os << c.what; }

class editorworkedexample : public editortest, public ::testing::WithParamInterface<movecase> {};

TEST_P(editorworkedexample, BlockLandsInFrontOfTheTarget) {
  const movecase& c = GetParam();
  writelist(lettered("ABCDEF"));
  open();
  pressall({k::down, k::down, k::space, k::down, k::space});
  ASSERT_EQ(ed().tagstart, 3);
  ASSERT_EQ(ed().tagend, 4);
  ASSERT_FALSE(ed().tagging);
  pressall(c.keys);

  EXPECT_EQ(names(), c.order);
  std::vector<int> expect;
  for (char ch : c.order) expect.push_back(ch - 'A' + 1);
  EXPECT_EQ(recnos(), expect);
  EXPECT_EQ(ed().tagstart, c.tagstart);
  EXPECT_EQ(ed().tagend, c.tagend);
  EXPECT_FALSE(ed().tagging);
  EXPECT_EQ(ed().curarea, c.curarea);
  EXPECT_EQ(ed().currow, c.currow);
  EXPECT_EQ(ed().changed, c.changed);

  // The screen shows the new order, the block tagged, the bar where it stands.
  for (int n = 1; n <= 6; ++n) {
    bool tagged = c.tagstart <= n && n <= c.tagend;
    bool bar = n == c.curarea;
    int bg = bar ? (tagged ? green : blue) : (tagged ? red : black);
    int fg = bar || tagged ? yellow : cyan;
    std::u32string text = u32("    " + std::to_string(n) + " G     " + c.order[static_cast<size_t>(n - 1)]);
    EXPECT_TRUE(shows(term, 2, n + 4, text, fg, bg)) << "position " << n;
  }
  EXPECT_EQ(term.text(76, 24, 3), c.changed ? "Yes" : "No ");
  finish();
}

// Backspace takes each move of the keys back, the last first: the order,
// the block, the bar and the status as they were right before that move;
// with none left, "Changes: No", and another Backspace changes nothing.
TEST_P(editorworkedexample, BackspaceTakesEveryMoveBackOneByOne) {
  const movecase& c = GetParam();
  writelist(lettered("ABCDEF"));
  open();
  pressall({k::down, k::down, k::space, k::down, k::space});
  struct state {
    std::string order;
    int tagstart, tagend, curarea, currow;
    bool tagging, changed;
    bool operator==(const state&) const = default;
  };
  auto now = [] {
    return state{names(), ed().tagstart, ed().tagend, ed().curarea, ed().currow, ed().tagging, ed().changed};
  };
  std::vector<state> beforemoves;
  for (const std::string& key : c.keys) {
    const state before = now();
    const std::size_t moves = ed().moves.size();
    press(key);
    if (ed().moves.size() > moves) beforemoves.push_back(before);
  }
  for (std::size_t k = beforemoves.size(); k-- > 0;) {
    press("\x7f");
    EXPECT_TRUE(now() == beforemoves[k]) << "undo of move " << k + 1 << ": " << names();
  }
  EXPECT_FALSE(ed().changed);
  const state last = now();
  press("\x08");
  EXPECT_TRUE(now() == last);
  term.sync();
  EXPECT_EQ(term.text(67, 24, 12), "Changes: No ");
  std::vector<int> loaded = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(recnos(), loaded);
  finish();
}

// The refused cases type the key that closes the error box together with Alt-M.
INSTANTIATE_TEST_SUITE_P(
    editor, editorworkedexample,
    ::testing::Values(
        movecase{"AltMOnA", {k::up, k::up, k::up, k::altm}, "CDABEF", 1, 2, 1, 1, true},
        movecase{"AltMOnB", {k::up, k::up, k::altm}, "ACDBEF", 2, 3, 2, 2, true},
        movecase{"AltMOnC", {k::up, k::altm + "x"}, "ABCDEF", 3, 4, 3, 3, false},
        movecase{"AltMOnD", {k::altm + "x"}, "ABCDEF", 3, 4, 4, 4, false},
        movecase{"AltMOnE", {k::down, k::altm}, "ABCDEF", 3, 4, 5, 5, true},
        movecase{"AltMOnF", {k::down, k::down, k::altm}, "ABECDF", 4, 5, 6, 6, true},
        movecase{"F8", {k::f8}, "CDABEF", 1, 2, 1, 1, true},
        movecase{"F9", {k::f9}, "ABEFCD", 5, 6, 6, 6, true},
        movecase{"F9ThenF8", {k::f9, k::f8}, "CDABEF", 1, 2, 1, 1, true},
        movecase{"F8AndF9WhileMarking", {k::space, k::up, k::f8, k::f9, k::space}, "ABCDEF", 3, 4, 3, 3, false},
        movecase{"UpwardMarkedBlockMovesAlike", {k::space, k::up, k::space, k::f9}, "ABEFCD", 5, 6, 6, 6, true},
        movecase{"NoBlockNoMove", {k::f6, k::altm, k::f8, k::f9}, "ABCDEF", 0, 0, 4, 4, false}),
    [](const ::testing::TestParamInfo<movecase>& i) { return std::string(i.param.what); });

// The error box closes on one code; the scan code of an extended key that
// closes it is acted on next, a plain key is only taken.
struct refusalcase {
  const char* what;
  std::vector<std::string> setup;
  std::string closer;
  int turnsafter;  // turns that the closer still drives
  int curarea, tagstart, tagend;
  bool tagging;
};
void PrintTo(const refusalcase& c, std::ostream* os) { *os << c.what; }

class editorrefusal : public editortest, public ::testing::WithParamInterface<refusalcase> {};

TEST_P(editorrefusal, ClosingKeyIsActedOnWhenExtended) {
  const refusalcase& c = GetParam();
  const std::vector<area> list = hostwriter::numberedareas(30);
  writelist(list);
  open();
  pressall(c.setup);
  term.type(k::altm + c.closer);
  keyturn();
  for (int i = 0; i < c.turnsafter; ++i) keyturn();
  waitpoint();
  term.sync();
  EXPECT_EQ(ed().curarea, c.curarea);
  EXPECT_EQ(ed().tagstart, c.tagstart);
  EXPECT_EQ(ed().tagend, c.tagend);
  EXPECT_EQ(ed().tagging, c.tagging);
  EXPECT_FALSE(ed().changed);
  EXPECT_FALSE(ed().leave);
  // The box is gone: the rows under it show the list again, shadow included.
  for (int n = 5; n <= 10; ++n) {
    int row = n + 4;
    std::string group = list[static_cast<size_t>(n - 1)].group.substr(0, 3);
    group.resize(3, ' ');
    std::string number = (n < 10 ? "    " : "   ") + std::to_string(n);
    bool tagged = ed().tagstart <= n && n <= ed().tagend;
    int bg = n == ed().curarea ? (tagged ? green : blue) : (tagged ? red : black);
    EXPECT_EQ(term.text(2, row, 12), number + " " + group + "   ") << "row " << row;
    EXPECT_TRUE(blankcells(term, 24, row, 36, bg));
  }
  EXPECT_EQ(term.cursorrow(), 2);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorrefusal,
    ::testing::Values(
        refusalcase{"MarkingClosedWithDown", {k::down, k::down, k::space, k::down}, k::down, 1, 5, 3, 5, true},
        refusalcase{"InBlockClosedWithUp", {k::down, k::down, k::enter}, k::up, 1, 2, 3, 3, false},
        refusalcase{"InBlockClosedWithPgDn", {k::down, k::down, k::enter}, k::pgdn, 1, 19, 3, 3, false},
        refusalcase{"InBlockClosedWithLetter", {k::down, k::down, k::enter}, "x", 0, 3, 3, 3, false},
        refusalcase{"InBlockClosedWithEsc", {k::down, k::down, k::enter}, k::esc, 0, 3, 3, 3, false}),
    [](const ::testing::TestParamInfo<refusalcase>& i) { return std::string(i.param.what); });

// The save question, answered after codes that do not answer it.
struct answercase {
  const char* what;
  std::string answer;
  bool saves;
};
void PrintTo(const answercase& c, std::ostream* os) { *os << c.what; }

class editorsavequestion : public editortest, public ::testing::WithParamInterface<answercase> {};

TEST_P(editorsavequestion, OnlyEnterAndYesOrNoAnswer) {
  const answercase& c = GetParam();
  const std::string original = writelist(hostwriter::numberedareas(10));
  open();
  pressall({k::down, k::down, k::enter, k::f8, k::esc});
  ASSERT_TRUE(ed().leave);
  std::atomic<bool> answered{false};
  waitingturn question(term, [&] {
    closevisit();
    answered = true;
  });
  auto asking = [](const terminal& t) {
    return t.text(28, 11, 18) == "Save changes [Y/n]" && t.cursorcol() == 47 && t.cursorrow() == 11;
  };
  ASSERT_TRUE(term.waitfor(asking));
  term.send(k::esc);
  std::this_thread::sleep_for(std::chrono::milliseconds(escpause));
  for (const std::string& key : {k::up, k::down, k::f8, k::space, std::string("x"), std::string("Q"),
                                 std::string("\t")})
    term.send(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(term.waitfor(asking));
  EXPECT_EQ(readfile(farea()), original);
  EXPECT_FALSE(fileexists(fbak()));
  EXPECT_FALSE(answered);

  question.close(c.answer);
  term.sync();
  if (c.saves) {
    EXPECT_EQ(readfile(farea()), reordered(original, {3, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(readfile(fbak()), original);
    EXPECT_TRUE(shows(term, 28, 11, U"Please wait...            ", white, blue));
  } else {
    EXPECT_EQ(readfile(farea()), original);
    EXPECT_FALSE(fileexists(fbak()));
    EXPECT_TRUE(shows(term, 28, 11, U"Save changes [Y/n]", white, blue));
  }
}

INSTANTIATE_TEST_SUITE_P(editor, editorsavequestion,
                         ::testing::Values(answercase{"Enter", "\r", true}, answercase{"Y", "Y", true},
                                           answercase{"y", "y", true}, answercase{"N", "N", false},
                                           answercase{"n", "n", false}),
                         [](const ::testing::TestParamInfo<answercase>& i) { return std::string(i.param.what); });

// Without a move Esc leaves at once, whatever was tagged or visited.
TEST_F(editormoves, EscWithoutAMoveAsksNothingAndTouchesNoFile) {
  const std::string original = writelist(hostwriter::numberedareas(40));
  const auto before = mtime(farea());
  open();
  pressall({k::down, k::space, k::pgdn, k::space, k::enter, k::f6, k::end, k::home, k::enter,
            k::altm + "x", k::esc});
  ASSERT_TRUE(ed().leave);
  ASSERT_FALSE(ed().changed);
  auto done = std::async(std::launch::async, [] { closevisit(); });
  if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    term.send("n");  // let the visit end before failing
    done.wait();
    FAIL() << "Esc without a move asked a question\n" << term.dump();
  }
  term.sync();
  EXPECT_EQ(readfile(farea()), original);
  EXPECT_EQ(mtime(farea()), before);
  EXPECT_FALSE(fileexists(fbak()));
  EXPECT_EQ(term.text(28, 11, 18).find("Save"), std::string::npos);
}

// A move that leaves the order as it was still counts as a change: the
// question comes, and the answer writes nothing, since the list already
// holds that order.
struct samecase {
  const char* what;
  std::vector<std::string> keys;
};
void PrintTo(const samecase& c, std::ostream* os) { *os << c.what; }

class editorsameorder : public editortest, public ::testing::WithParamInterface<samecase> {};

TEST_P(editorsameorder, StillAsksAndWritesNothing) {
  const std::string original = writelist(hostwriter::numberedareas(25));
  open();
  pressall(GetParam().keys);
  EXPECT_TRUE(ed().changed);
  EXPECT_EQ(recnos(), upto(1, 25));
  EXPECT_EQ(term.text(76, 24, 3), "Yes");
  press(k::esc);
  waitingturn question(term, [] { closevisit(); });
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return t.text(28, 11, 18) == "Save changes [Y/n]"; }));
  question.close("y");
  EXPECT_EQ(readfile(farea()), original);
  EXPECT_FALSE(fileexists(fbak()));
  ASSERT_TRUE(visitended.save.has_value());
  EXPECT_EQ(visitended.save->result, plintago::saveoutcome::unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    editor, editorsameorder,
    ::testing::Values(samecase{"F8OnABlockAtOne", {k::enter, k::f8}},
                      samecase{"F9OnABlockAtTheEnd", {k::end, k::space, k::up, k::space, k::f9}},
                      samecase{"AltMJustBehindTheBlock", {k::down, k::enter, k::down, k::altm}},
                      samecase{"F8OnTheWholeList", {k::space, k::end, k::space, k::f8}}),
    [](const ::testing::TestParamInfo<samecase>& i) { return std::string(i.param.what); });

// A plain character whose code is a command's scan code runs that command;
// lower-case letters run nothing.
struct aliascase {
  std::string alias;
  std::string key;
};
void PrintTo(const aliascase& c, std::ostream* os) { *os << testing::PrintToString(c.alias); }

class editoraliases : public editortest, public ::testing::WithParamInterface<aliascase> {
 protected:
  struct outcome {
    std::vector<int> order;
    int curarea, currow, tagstart, tagend;
    bool tagging, changed;
    std::vector<look> screen;
    bool helpshown;
    bool operator==(const outcome&) const = default;
  };
  // From the bar on area 26 of 60 with area 23 tagged, one key; the help
  // is looked for while it waits, then closed with Enter.
  outcome run(const std::string& command) {
    plintago::setfore(plintago::lightgrey);
    plintago::setback(plintago::black);
    plintago::clearscreen();
    open();
    pressall(repeat(k::down, 22) + std::vector<std::string>{k::enter, k::down, k::down, k::down});
    bool helpshown = false;
    if (command == k::f1 || command == ";") {
      term.type(command);
      std::thread turn([] { keyturn(); });
      helpshown = term.waitfor(
          [](const terminal& t) { return t.text(9, 6, 6) == "Keys: " && t.cursorrow() == 2; }, 2000);
      if (helpshown) term.send(k::enter);  // otherwise the turn ignored the key and has ended
      turn.join();
    } else if (!command.empty()) {
      press(command);
    }
    term.sync();
    outcome o{recnos(), ed().curarea, ed().currow, ed().tagstart, ed().tagend, ed().tagging, ed().changed, term.cells(), helpshown};
    finish();
    return o;
  }
};

TEST_P(editoraliases, PlainCharacterActsAsTheExtendedKey) {
  writelist(hostwriter::numberedareas(60));
  const outcome untouched = run("");
  const outcome bykey = run(GetParam().key);
  const outcome byalias = run(GetParam().alias);
  EXPECT_TRUE(byalias == bykey) << "alias " << GetParam().alias;
  EXPECT_FALSE(bykey == untouched) << "the key did nothing";
  std::string lower(1, static_cast<char>(GetParam().alias[0] | 0x20));
  if (lower[0] >= 'a' && lower[0] <= 'z') {
    EXPECT_TRUE(run(lower) == untouched) << "lower case " << lower;
  }
}

INSTANTIATE_TEST_SUITE_P(
    editor, editoraliases,
    ::testing::Values(aliascase{"H", k::up}, aliascase{"P", k::down}, aliascase{"I", k::pgup},
                      aliascase{"K", k::left}, aliascase{"Q", k::pgdn}, aliascase{"M", k::right},
                      aliascase{"G", k::home}, aliascase{"O", k::end}, aliascase{"@", k::f6},
                      aliascase{"2", k::altm}, aliascase{"\xc3\xad", k::altm}, aliascase{"B", k::f8}, aliascase{"C", k::f9},
                      aliascase{";", k::f1}, aliascase{k::left, k::pgup}, aliascase{k::right, k::pgdn}),
    [](const ::testing::TestParamInfo<aliascase>& i) { return "case" + std::to_string(i.index); });

// Space and Enter: the block's three states.
struct tagcase {
  const char* what;
  std::vector<std::string> keys;  // from the bar on area 5 of 30
  int tagstart, tagend;
  bool tagging;
};
void PrintTo(const tagcase& c, std::ostream* os) { *os << c.what; }

class editortagcommands : public editortest, public ::testing::WithParamInterface<tagcase> {};

TEST_P(editortagcommands, SpaceEnterAndF6) {
  const tagcase& c = GetParam();
  writelist(hostwriter::numberedareas(30));
  open();
  pressall(repeat(k::down, 4) + c.keys);
  EXPECT_EQ(ed().tagstart, c.tagstart);
  EXPECT_EQ(ed().tagend, c.tagend);
  EXPECT_EQ(ed().tagging, c.tagging);
  EXPECT_EQ(term.text(12, 24, 3), c.tagging ? "Yes" : "No ");
  EXPECT_EQ(term.text(25, 24, 4), std::string(c.tagstart < 10 ? "   " : "  ") + std::to_string(c.tagstart));
  EXPECT_EQ(term.text(37, 24, 4), std::string(c.tagend < 10 ? "   " : "  ") + std::to_string(c.tagend));
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    editor, editortagcommands,
    ::testing::Values(
        tagcase{"SpaceStartsMarking", {k::space}, 5, 5, true},
        tagcase{"SpaceEndsMarking", {k::space, k::down, k::down, k::space}, 5, 7, false},
        tagcase{"SpaceElsewhereDropsTheBlock", {k::space, k::down, k::space, k::down, k::down, k::space}, 8, 8, true},
        tagcase{"EnterTagsTheAreaAlone", {k::space, k::down, k::down, k::enter}, 7, 7, false},
        tagcase{"EnterOnTheWholeBlockClearsIt", {k::enter, k::enter}, 0, 0, false},
        tagcase{"SpaceThenEnterLeavesNoBlock", {k::space, k::enter}, 0, 0, false},
        tagcase{"EnterOnAnotherArea", {k::enter, k::down, k::enter}, 6, 6, false},
        tagcase{"F6WhileMarking", {k::space, k::down, k::f6}, 0, 0, false},
        tagcase{"F6OnAFixedBlock", {k::enter, k::f6}, 0, 0, false}),
    [](const ::testing::TestParamInfo<tagcase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace edtest

namespace edtest {
namespace {

// What the screen showed when the save made its first system call.
std::atomic<bool> waitshown{false};
terminal* watched = nullptr;

// The open of the save's first call waits (up to 5 s) until the terminal
// shows "Please wait...": a save that starts before the box is on the
// glass never sees it.
int openafterwait(const char* path, int flags, mode_t mode) {
  static bool first = true;
  if (first) {
    first = false;
    waitshown = watched->waitfor([](const terminal& t) { return t.text(28, 11, 14) == "Please wait..."; }, 5000);
  }
  return ::open(path, flags, mode);
}

TEST_F(editormoves, PleaseWaitIsOnTheScreenBeforeTheSavesFirstCall) {
  const std::string original = writelist(hostwriter::numberedareas(10));
  plintago::savesystem slowed = plintago::realsystem;
  slowed.open = openafterwait;
  watched = &term;
  edtest::openvisit(slowed);
  waitpoint();
  pressall({k::down, k::enter, k::f8, k::esc});
  waitingturn question(term, [] { closevisit(); });
  ASSERT_TRUE(term.waitfor([](const terminal& t) { return t.text(28, 11, 18) == "Save changes [Y/n]"; }));
  question.close("y");
  EXPECT_TRUE(waitshown);
  EXPECT_EQ(readfile(farea()), reordered(original, {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace edtest
