// The listing of the largest list: `plintago --list fareas` on 15000 file
// areas (about 5.6 MiB), from starting the program to the end of its output
// read from a pipe, against `cat` of the same list file read the same way.
// The listing reads the whole file and writes a few hundred kilobytes, cat
// reads and writes the whole file; both pay for one process start. Each
// figure is the median of several rounds in the same run.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench and a readable summary on stderr.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/benchstats.h"
#include "support/ptyrun.h"

using namespace testing_support;

namespace {

constexpr int records = 15000;
constexpr int rounds = 21;

// Runs argv with env, stdout on a pipe read to its end; returns the time
// from the start to the child's end and the bytes it wrote.
double timed(const std::vector<std::string>& args, const std::vector<std::string>& env, std::size_t& bytes) {
  int outp[2];
  if (pipe(outp) != 0) fail("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
  posix_spawn_file_actions_addclose(&fa, outp[0]);
  posix_spawn_file_actions_addclose(&fa, outp[1]);
  std::vector<char*> argv = cstrings(args), envp = cstrings(env);
  static std::vector<char> buf(1 << 20);
  auto t0 = clk::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) fail("posix_spawn");
  close(outp[1]);
  bytes = 0;
  for (ssize_t n; (n = read(outp[0], buf.data(), buf.size())) != 0;) {
    if (n < 0) fail("read");
    bytes += static_cast<std::size_t>(n);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = clk::now();
  close(outp[0]);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "app_listing_bench: %s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return msecs(t1 - t0);
}

}  // namespace

int main() {
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(records)));
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "CONCORD=" + dir.path};
  const std::vector<std::string> list = {PLINTAGO_BIN, "--list", "fareas"};
  const std::vector<std::string> cat = {"/bin/cat", dir / "FAREAS.DAT"};

  std::vector<double> listing, plain;
  std::size_t listed = 0, copied = 0;
  for (int r = 0; r < rounds; ++r) {
    listing.push_back(timed(list, env, listed));
    plain.push_back(timed(cat, env, copied));
  }
  std::printf("RESULT\tlisting of 15000 file areas (--list, to a pipe)\t%.2f\tms\tcat of the list file to a pipe\t%.2f\tms\n",
              median(listing), median(plain));
  std::fprintf(stderr,
               "app_listing_bench: %d rounds, median (best)\n"
               "  --list fareas %8.2f ms (%.2f), %zu bytes   cat %8.2f ms (%.2f), %zu bytes   ratio %.2f\n",
               rounds, median(listing), *std::min_element(listing.begin(), listing.end()), listed, median(plain),
               *std::min_element(plain.begin(), plain.end()), copied, median(listing) / median(plain));
  return 0;
}
