#include "support/processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/files.h"

namespace testing_support {

std::string runshell(const std::string& cmd, int* status) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = pclose(f);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::vector<char*> cstrings(const std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

pid_t deadpid() {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

char processstate(pid_t pid) {
  std::string stat;
  try {
    stat = readfile("/proc/" + std::to_string(pid) + "/stat");
  } catch (...) {
    return '?';
  }
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool stalls(pid_t pid, int looks, int ms, int tries) {
  int asleep = 0;
  for (int i = 0; i < tries && asleep < looks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    asleep = processstate(pid) == 'S' ? asleep + 1 : 0;
  }
  return asleep == looks;
}

}  // namespace testing_support
