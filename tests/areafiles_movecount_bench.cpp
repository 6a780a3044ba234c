// The count of areas moved (arealist::movedareas, the list's length less
// the longest run of areas in their loaded relative order) on the largest
// list, 15000 areas, in three orders (reversed, shuffled, a rotation),
// against one pass that counts the areas at another position. The count
// runs after every save, --dry-run and row of --history, so it must stay
// far below the load and save of the list themselves.
// Each figure is the median of several rounds in the same run. Prints
// RESULT lines for scripts/bench and a readable summary on stderr.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "support/benchstats.h"

using namespace testing_support;

namespace {

constexpr int areas = 15000;
constexpr int rounds = 31;

plintago::arealist listof(const std::vector<uint16_t>& recnos) {
  plintago::arealist list;
  for (uint16_t r : recnos) {
    plintago::arearec a{};
    a.recno = r;
    list.areas.push_back(a);
  }
  return list;
}

// The areas at another position than loaded: the plain pass.
int atanotherposition(const plintago::arealist& list) {
  int n = 0;
  for (std::size_t i = 0; i < list.areas.size(); ++i) n += list.areas[i].recno != i + 1;
  return n;
}

}  // namespace

int main() {
  std::vector<uint16_t> identity(areas);
  for (int i = 0; i < areas; ++i) identity[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i + 1);
  std::vector<uint16_t> reversedorder(identity.rbegin(), identity.rend());
  std::vector<uint16_t> shuffled = identity;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(31));
  std::vector<uint16_t> rotated = identity;
  std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
  const struct {
    const char* what;
    std::vector<uint16_t> order;
  } cases[] = {{"reversed", reversedorder}, {"shuffled", shuffled}, {"rotated by one", rotated}};
  for (const auto& c : cases) {
    const plintago::arealist list = listof(c.order);
    std::vector<double> counted, plain;
    volatile int sink = 0;
    for (int r = 0; r < rounds; ++r) {
      clk::time_point t0 = clk::now();
      sink = sink + list.movedareas();
      clk::time_point t1 = clk::now();
      sink = sink + atanotherposition(list);
      clk::time_point t2 = clk::now();
      counted.push_back(msecs(t1 - t0));
      plain.push_back(msecs(t2 - t1));
    }
    std::printf("RESULT\tareas moved of 15000, %s\t%.3f\tms\tareas at another position, one pass\t%.3f\tms\n", c.what,
                median(counted), median(plain));
    std::fprintf(stderr, "areafiles_movecount_bench: %s: %d moved, %d at another position; %.3f ms against %.3f ms\n",
                 c.what, list.movedareas(), atanotherposition(list), median(counted), median(plain));
  }
  return 0;
}
