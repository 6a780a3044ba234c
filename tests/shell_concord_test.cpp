// CONCORD: finding it in the environment and making bbsdir of its value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areafiles/host.h"
#include "shell/modes.h"

using plintago::findconcord;

namespace {

// bbsdir as the host made of a CONCORD value holds it.
std::string makebbsdir(const std::string& value) { return plintago::makehost(value).bbsdir; }

std::string lookup(std::vector<std::string> env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return findconcord(envp.data());
}

}  // namespace

TEST(Concord, TheFirstEntryWhoseNameMatchesInAnyCaseGivesTheValue) {
  struct { std::vector<std::string> env; std::string value; } cases[] = {
      {{"PATH=/bin", "CONCORD=/srv/bbs"}, "/srv/bbs"},
      {{"concord=/a"}, "/a"},
      {{"CoNcOrD=/a"}, "/a"},
      {{"concord=/first", "CONCORD=/second"}, "/first"},
      // An empty value counts as missing, also when a later entry has one.
      {{"CONCORD=", "concord=/later"}, ""},
      {{"CONCORDX=/a", "XCONCORD=/b", "CONCOR=/c"}, ""},
      {{"CONCORD"}, ""},
      {{"CONCORD==x"}, "=x"},
      {{}, ""},
  };
  for (auto& c : cases) EXPECT_EQ(lookup(c.env), c.value) << testing::PrintToString(c.env);
}

TEST(Concord, AValueIsTakenWholeForStartUpToJudge) {
  // Cut to 255 characters a longer value could name another directory;
  // start-up refuses it instead, by its whole length.
  std::string longvalue(300, 'd');
  EXPECT_EQ(lookup({"CONCORD=" + longvalue}), longvalue);
  EXPECT_EQ(lookup({"CONCORD=" + std::string(255, 'd')}), std::string(255, 'd'));
}

TEST(Concord, BbsdirEndsInABackslashWhereThereIsRoom) {
  struct { std::string value, bbsdir; } cases[] = {
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"C:\\BBS", "C:\\BBS\\"},
      {"C:", "C:\\"},
      {"/srv/bbs/", "/srv/bbs/\\"},
      {"/srv/bbs", "/srv/bbs\\"},
      {" /srv/bbs ", " /srv/bbs \\"},  // neither trimmed nor checked
      {std::string(254, 'd'), std::string(254, 'd') + "\\"},
      {std::string(255, 'd'), std::string(255, 'd')},
      {std::string(254, 'd') + "\\", std::string(254, 'd') + "\\"},
  };
  for (auto& c : cases) EXPECT_EQ(makebbsdir(c.value), c.bbsdir) << c.value;
}
