// The order as text on the largest list: `plintago --order fareas -` on
// 15000 file areas (about 5.6 MiB), the reversed order (the listing through
// tac) read from a pipe, from starting the program to its end; against a
// plain copy of the list file with read, write and fsync (the reference of
// the load-and-save row), and against the editor's load and save of the
// same list in this process. And the check of the order file alone, per
// line, against reading the order file into memory.
//
// The floor beside them: the least a save of the reversed list can do, in
// the benchmark's own code (the list mapped, the records written in the
// new order with writev, flushed, the loaded file linked to the backup
// name, the new list renamed over the list, the directory flushed). And
// `plintago --restore fareas` after each --order, against the same floor.
//
// The rounds alternate between the list and its reverse, so that every
// order applies to the list it was made from and every save writes. Each
// figure is the median of the rounds. Prints RESULT lines (measure,
// figure, unit, reference, figure, unit, tab-separated) for scripts/bench
// and a readable summary on stderr.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "areafiles/arealist.h"
#include "areafiles/host.h"
#include "areafiles/saveareas.h"
#include "hostwriter.h"
#include "shell/ordertext.h"
#include "support/benchstats.h"
#include "support/ptyrun.h"

using namespace testing_support;

namespace {

constexpr int records = 15000;
constexpr int rounds = 15;

// The list of h as loaded; the bench ends when it cannot be.
plintago::arealist loaded(const plintago::host& h) {
  plintago::arealist list;
  if (plintago::loadareas(h, plintago::fareas, list).result != plintago::loadresult::loaded) {
    std::fprintf(stderr, "shell_order_bench: the list did not load\n");
    std::exit(1);
  }
  return list;
}

// The listing of the list as it stands, through tac: position p's line
// first for p = N down to 1.
std::string reversedorder(const plintago::arealist& list) {
  std::string out;
  const bool utf8 = true;
  const plintago::listlayout& l = list.layout();
  for (int p = list.areacount(); p >= 1; --p) {
    const char* rec = list.record(list.area(p).recno);
    out += std::to_string(p) + "\t";
    plintago::appendgroup(out, plintago::recordgroup(l, rec), utf8);
    out += "\t";
    plintago::appendname(out, plintago::recordname(l, rec), utf8);
    out += "\n";
  }
  return out;
}

// The editor's load and save of the list of h, reversed: whether it saved.
bool reversesave(plintago::host& h) {
  plintago::arealist list = loaded(h);
  std::reverse(list.areas.begin(), list.areas.end());
  return plintago::saveareas(h, list).result == plintago::saveoutcome::saved;
}

// Runs plintago --order fareas - with the order on a pipe that already
// holds all of it; the time from the start to the end.
double timedorder(const std::string& order, const std::vector<std::string>& env) {
  int inp[2];
  if (pipe(inp) != 0) fail("pipe");
  if (fcntl(inp[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(order.size())) fail("F_SETPIPE_SZ");
  if (write(inp[1], order.data(), order.size()) != static_cast<ssize_t>(order.size())) fail("write");
  close(inp[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inp[0], 0);
  posix_spawn_file_actions_addclose(&fa, inp[0]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {PLINTAGO_BIN, "--order", "fareas", "-"};
  std::vector<char*> argv = cstrings(args), envp = cstrings(env);
  auto t0 = clk::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) fail("posix_spawn");
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = clk::now();
  close(inp[0]);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "shell_order_bench: plintago --order ended with status %d\n", status);
    std::exit(1);
  }
  return msecs(t1 - t0);
}

// The editor's load and save of the list, reversed, in a child process,
// so that its memory is as new to it as the program's is to --order; the
// time from the fork to the child's end.
double timedchild(plintago::host& h) {
  auto t0 = clk::now();
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) _exit(reversesave(h) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = clk::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "shell_order_bench: the load and save in a child ended with status %d\n", status);
    std::exit(1);
  }
  return msecs(t1 - t0);
}

// The floor of a save of the list in dir, reversed: the list mapped, its
// records written in the reverse order with writev into a new file, which
// is flushed; the loaded file linked to the backup name, the new file
// renamed over the list, the directory flushed.
double timedfloor(const tempdir& dir) {
  const std::string list = dir / "FAREAS.DAT", tmp = dir / ".FLOOR.tmp", bak = dir / "FAREAS.BAK";
  auto t0 = clk::now();
  int in = open(list.c_str(), O_RDONLY);
  if (in < 0) fail("open");
  const std::size_t size = static_cast<std::size_t>(lseek(in, 0, SEEK_END));
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
  if (map == MAP_FAILED) fail("mmap");
  const char* data = static_cast<const char*>(map);
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) fail("open");
  std::vector<iovec> iov;
  for (int p = records; p >= 1; --p)
    iov.push_back({const_cast<char*>(data + static_cast<std::size_t>(p - 1) * 391), 391});
  for (std::size_t at = 0; at < iov.size(); at += IOV_MAX) {
    const int n = static_cast<int>(std::min<std::size_t>(IOV_MAX, iov.size() - at));
    if (writev(out, iov.data() + at, n) != static_cast<ssize_t>(static_cast<std::size_t>(n) * 391)) fail("writev");
  }
  if (fsync(out) != 0) fail("fsync");
  close(out);
  unlink(bak.c_str());
  if (link(list.c_str(), bak.c_str()) != 0) fail("link");
  if (rename(tmp.c_str(), list.c_str()) != 0) fail("rename");
  int d = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  if (d < 0 || fsync(d) != 0) fail("fsync the directory");
  close(d);
  munmap(map, size);
  close(in);
  return msecs(clk::now() - t0);
}

// Runs plintago --restore fareas on the host of env; the time from the
// start to the end.
double timedrestore(const std::vector<std::string>& env) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {PLINTAGO_BIN, "--restore", "fareas"};
  std::vector<char*> argv = cstrings(args), envp = cstrings(env);
  auto t0 = clk::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) fail("posix_spawn");
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = clk::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "shell_order_bench: plintago --restore ended with status %d\n", status);
    std::exit(1);
  }
  return msecs(t1 - t0);
}

}  // namespace

int main() {
  tempdir dir;
  writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(records)));
  plintago::host h = plintago::makehost(dir.path);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "CONCORD=" + dir.path};

  // The two orders: the reverse of the list, and of its reverse.
  const std::string forward = reversedorder(loaded(h));
  std::string listed = readall(dir / "FAREAS.DAT");
  {
    std::string back;
    for (int p = records; p >= 1; --p) back += listed.substr(static_cast<std::size_t>(p - 1) * 391, 391);
    writefile(dir / "FAREAS.DAT", back);
  }
  const std::string backward = reversedorder(loaded(h));
  writefile(dir / "FAREAS.DAT", listed);
  writefile(dir / "ORDER.TXT", forward);

  std::vector<double> order, copy, loadsave, childsave, check, readorder, floor, restore;
  for (int r = 0; r < rounds; ++r) {
    // The program, on the list and then on its reverse; after each, the
    // restore of the order before it, which the next --order then finds.
    order.push_back(timedorder(forward, env));
    restore.push_back(timedrestore(env));
    order.push_back(timedorder(forward, env));
    order.push_back(timedorder(backward, env));
    restore.push_back(timedrestore(env));
    order.push_back(timedorder(backward, env));

    // The floor, twice, so that the list is as it was.
    floor.push_back(timedfloor(dir));
    floor.push_back(timedfloor(dir));

    // The editor's load and save of the same list, reversed.
    auto t0 = clk::now();
    const bool saved = reversesave(h);
    auto t1 = clk::now();
    if (!saved || !reversesave(h)) {
      std::fprintf(stderr, "shell_order_bench: the load and save did not save\n");
      return 1;
    }
    loadsave.push_back(msecs(t1 - t0));

    childsave.push_back(timedchild(h));
    childsave.push_back(timedchild(h));

    auto t2 = clk::now();
    plaincopy(dir / "FAREAS.DAT", dir / "COPY.DAT");
    auto t3 = clk::now();
    copy.push_back(msecs(t3 - t2));

    // The check alone, on the list as loaded, against reading the file.
    const plintago::arealist list = loaded(h);
    auto t4 = clk::now();
    plintago::ordercheck c = plintago::startorder(list, "ORDER.TXT");
    plintago::feedorder(c, forward);
    plintago::endorder(c);
    auto t5 = clk::now();
    if (c.faultcount != 0 || c.neworder.size() != records) {
      std::fprintf(stderr, "shell_order_bench: the order did not check out\n");
      return 1;
    }
    auto t6 = clk::now();
    std::string text = readall(dir / "ORDER.TXT");
    auto t7 = clk::now();
    check.push_back(msecs(t5 - t4) * 1000.0 / records);
    readorder.push_back(msecs(t7 - t6) * 1000.0 / records);
  }

  std::printf("RESULT\t--order of 15000 file areas (reversed, from a pipe)\t%.2f\tms\tcopy of the list file (read, write, fsync)\t%.2f\tms\n",
              median(order), median(copy));
  std::printf("RESULT\t--order of 15000 file areas (reversed, from a pipe)\t%.2f\tms\tthe editor's load + save of the same list, in a new process\t%.2f\tms\n",
              median(order), median(childsave));
  std::printf("RESULT\t--order of 15000 file areas (reversed, from a pipe)\t%.2f\tms\tthe floor (mmap, writev, fsync, link, rename, directory fsync)\t%.2f\tms\n",
              median(order), median(floor));
  std::printf("RESULT\t--restore of 15000 file areas (after a reversing --order)\t%.2f\tms\tcopy of the list file (read, write, fsync)\t%.2f\tms\n",
              median(restore), median(copy));
  std::printf("RESULT\t--restore of 15000 file areas (after a reversing --order)\t%.2f\tms\tthe floor (mmap, writev, fsync, link, rename, directory fsync)\t%.2f\tms\n",
              median(restore), median(floor));
  std::printf("RESULT\torder file check, per line (15000 lines with group and name)\t%.3f\tus\tread of the order file into memory, per line\t%.3f\tus\n",
              median(check), median(readorder));
  std::fprintf(stderr,
               "shell_order_bench: %d rounds, median (best)\n"
               "  --order     %8.2f ms (%.2f)   plain copy %8.2f ms (%.2f)   ratio %.2f\n"
               "  load + save %8.2f ms (%.2f)   --order / load + save %.2f (in this process, its memory reused)\n"
               "  load + save %8.2f ms (%.2f)   --order / load + save %.2f (in a new process)\n"
               "  check       %8.3f us/line (%.3f)   read %8.3f us/line (%.3f)   ratio %.2f\n",
               rounds, median(order), *std::min_element(order.begin(), order.end()), median(copy),
               *std::min_element(copy.begin(), copy.end()), median(order) / median(copy), median(loadsave),
               *std::min_element(loadsave.begin(), loadsave.end()), median(order) / median(loadsave), median(childsave),
               *std::min_element(childsave.begin(), childsave.end()), median(order) / median(childsave), median(check),
               *std::min_element(check.begin(), check.end()), median(readorder),
               *std::min_element(readorder.begin(), readorder.end()), median(check) / median(readorder));
  return 0;
}
