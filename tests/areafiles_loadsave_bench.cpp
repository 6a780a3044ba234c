// Loading and saving the largest list: loadareas + saveareas on a list of
// 15000 file areas, against a plain copy of the same file with read, write
// and fsync, both where the file system can link (the backup is a second
// name of the loaded file) and where it cannot (the backup is a copy too),
// and for a list with a second hard link, which is rewritten in place
// (the backup a flushed copy, then the records, with the mark beside the
// list flushed with the directory); loadareas alone against reading the
// file into memory; and the same load and save with generations kept (20,
// the history full, so that each save also removes the oldest) against the
// load and save without them.
// Each figure is the median of several rounds in the same run.
//
// Runs without a terminal: the console is never started, and nothing is
// drawn while loads and saves succeed. Prints RESULT lines (measure,
// figure, unit, reference, figure, unit, tab-separated) for scripts/bench
// and a readable summary with the ratios on stderr.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cerrno>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"
#include "hostwriter.h"
#include "support/benchstats.h"
#include "support/ptyrun.h"

using namespace testing_support;

namespace {

constexpr int records = 15000;
constexpr int rounds = 15;

// The areas moved as a block move would: the second half to the top.
void movehalf(plintago::arealist& list) {
  std::rotate(list.areas.begin(), list.areas.begin() + list.areacount() / 2, list.areas.end());
}

// A save that wrote nothing would be timed for nothing.
void saved(const plintago::saveoutcome& o, const char* what) {
  if (o.result == plintago::saveoutcome::saved) return;
  std::fprintf(stderr, "areafiles_loadsave_bench: %s: the save wrote nothing (%d: %s%s)\n", what,
               static_cast<int>(o.result), o.step.c_str(), o.why.c_str());
  std::exit(1);
}

// The load of the list, which must hold every area.
plintago::arealist loaded(const plintago::host& h) {
  plintago::arealist list;
  plintago::loadresult r = plintago::loadareas(h, plintago::fareas, list);
  if (r.result != plintago::loadresult::loaded || list.areacount() != records) {
    std::fprintf(stderr, "areafiles_loadsave_bench: loaded %d areas\n", list.areacount());
    std::exit(1);
  }
  return list;
}

}  // namespace

int main() {
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(records)));
  plintago::host h = plintago::makehost(dir.path);
  // The calls of a file system without links.
  plintago::savesystem nolinks = plintago::realsystem;
  nolinks.linkat = [](int, const char*, int, const char*, int) {
    errno = EXDEV;
    return -1;
  };

  // A host of its own with generations on, its history filled to the
  // number kept: each save there removes the oldest generation, as each
  // save of the host above removes its older backup.
  tempdir keptdir;
  writefile(keptdir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(records)));
  plintago::host kept = plintago::makehost(keptdir.path);
  kept.keep = 20;
  for (int r = 0; r < kept.keep; ++r) {
    plintago::arealist list = loaded(kept);
    movehalf(list);
    saved(plintago::saveareas(kept, list), "load + save with generations");
  }
  // A list of its own with a second name: saved in place.
  tempdir linkeddir;
  writefile(linkeddir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(records)));
  if (link((linkeddir / "FAREAS.DAT").c_str(), (linkeddir / "FAREAS.LNK").c_str()) != 0) fail("link");
  plintago::host linked = plintago::makehost(linkeddir.path);

  std::vector<double> loadsave, copiedsave, inplacesave, generations, copy, load, read;
  for (int r = 0; r < rounds; ++r) {
    {
      auto t0 = clk::now();
      plintago::arealist list = loaded(h);
      auto t1 = clk::now();
      movehalf(list);
      auto t2 = clk::now();
      plintago::saveoutcome o = plintago::saveareas(h, list);
      auto t3 = clk::now();
      saved(o, "load + save");
      load.push_back(msecs(t1 - t0));
      loadsave.push_back(msecs(t1 - t0) + msecs(t3 - t2));
    }
    {
      // The same where links are refused, as on a file system without them.
      auto c0 = clk::now();
      plintago::arealist list = loaded(h);
      auto c1 = clk::now();
      movehalf(list);
      auto c2 = clk::now();
      plintago::saveoutcome o = plintago::saveareas(h, list, nolinks);
      auto c3 = clk::now();
      saved(o, "load + save without links");
      copiedsave.push_back(msecs(c1 - c0) + msecs(c3 - c2));
    }
    {
      // With generations: the list as loaded another name in the history.
      auto g0 = clk::now();
      plintago::arealist list = loaded(kept);
      auto g1 = clk::now();
      movehalf(list);
      auto g2 = clk::now();
      plintago::saveoutcome o = plintago::saveareas(kept, list);
      auto g3 = clk::now();
      saved(o, "load + save with generations");
      if (o.generation.empty()) {
        std::fprintf(stderr, "areafiles_loadsave_bench: no generation kept: %s\n", o.historywhy.c_str());
        std::exit(1);
      }
      generations.push_back(msecs(g1 - g0) + msecs(g3 - g2));
    }

    {
      auto i0 = clk::now();
      plintago::arealist list = loaded(linked);
      auto i1 = clk::now();
      movehalf(list);
      auto i2 = clk::now();
      plintago::saveoutcome o = plintago::saveareas(linked, list);
      auto i3 = clk::now();
      saved(o, "load + save in place");
      if (!o.inplace) {
        std::fprintf(stderr, "areafiles_loadsave_bench: the linked list was not saved in place\n");
        std::exit(1);
      }
      inplacesave.push_back(msecs(i1 - i0) + msecs(i3 - i2));
    }

    auto t4 = clk::now();
    std::string data = readall(dir / "FAREAS.DAT");
    auto t5 = clk::now();
    plaincopy(dir / "FAREAS.DAT", dir / "COPY.DAT");
    auto t6 = clk::now();
    read.push_back(msecs(t5 - t4));
    copy.push_back(msecs(t6 - t5));
  }

  std::printf("RESULT\tload + save of 15000 file areas\t%.2f\tms\tcopy of the list file (read, write, fsync)\t%.2f\tms\n",
              median(loadsave), median(copy));
  std::printf("RESULT\tload + save of 15000 file areas, backup copied (no links)\t%.2f\tms\tcopy of the list file (read, write, fsync)\t%.2f\tms\n",
              median(copiedsave), median(copy));
  std::printf("RESULT\tload + save of 15000 file areas in place (a list with a second link)\t%.2f\tms\tcopy of the list file (read, write, fsync)\t%.2f\tms\n",
              median(inplacesave), median(copy));
  std::printf("RESULT\tload of 15000 file areas\t%.2f\tms\tread of the list file into memory\t%.2f\tms\n",
              median(load), median(read));
  std::printf("RESULT\tload + save of 15000 file areas, 20 generations kept (linked)\t%.2f\tms\tthe same without generations\t%.2f\tms\n",
              median(generations), median(loadsave));
  std::fprintf(stderr,
               "areafiles_loadsave_bench: %d rounds, median (best)\n"
               "  load + save %8.2f ms (%.2f)   plain copy %8.2f ms (%.2f)   ratio %.2f\n"
               "  no links    %8.2f ms (%.2f)   ratio %.2f\n"
               "  in place    %8.2f ms (%.2f)   ratio %.2f\n"
               "  load        %8.2f ms (%.2f)   plain read %8.2f ms (%.2f)   ratio %.2f\n"
               "  generations %8.2f ms (%.2f)   without    %8.2f ms           ratio %.2f\n",
               rounds, median(loadsave), *std::min_element(loadsave.begin(), loadsave.end()), median(copy),
               *std::min_element(copy.begin(), copy.end()), median(loadsave) / median(copy), median(copiedsave),
               *std::min_element(copiedsave.begin(), copiedsave.end()), median(copiedsave) / median(copy),
               median(inplacesave), *std::min_element(inplacesave.begin(), inplacesave.end()),
               median(inplacesave) / median(copy), median(load),
               *std::min_element(load.begin(), load.end()), median(read), *std::min_element(read.begin(), read.end()),
               median(load) / median(read), median(generations),
               *std::min_element(generations.begin(), generations.end()), median(loadsave),
               median(generations) / median(loadsave));
  return 0;
}
