#include "support/ptyrun.h"

#include "console/keydecode.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

using clock_type = std::chrono::steady_clock;

static int msleft(clock_type::time_point until) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()).count();
  return d > 0 ? static_cast<int>(d) : 0;
}

pid_t spawnonpty(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols,
                 int rows, int& master) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Made before the fork: between fork and exec the child of a test with
  // threads may only make async-signal-safe calls, and allocating is none.
  std::vector<char*> av = cstrings(argv), ev = cstrings(env);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  return pid;
}

ptyprog::ptyprog(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int cols, int rows)
    : scr(new vtscreen(cols, rows)) {
  pid = spawnonpty(argv, env, cols, rows, master);
}

ptyprog::~ptyprog() {
  if (!exited && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (master >= 0) close(master);
  delete scr;
}

void ptyprog::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to pty failed");
    }
    done += static_cast<size_t>(n);
  }
}

void ptyprog::resize(int cols, int rows) {
  settle(50, 2000);
  resizenow(cols, rows);
}

void ptyprog::resizenow(int cols, int rows) {
  scr->resize(cols, rows);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(master, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

void ptyprog::scribble(std::string_view bytes) { scr->feed(bytes); }

void ptyprog::sendesc() {
  send("\x1b");
  // The program takes the Esc alone once no byte has followed it for its
  // Esc timeout, and then answers on the screen: wait for that answer, the
  // first output that comes once the timeout (and a margin for the
  // program's own reading of the Esc) has passed, so that the next key is
  // not read as the rest of a sequence. An Esc that changes nothing ends
  // the wait after 250 ms.
  auto sent = clock_type::now();
  auto answer = sent + std::chrono::milliseconds(plintago::escdelayms + 20);
  auto until = sent + std::chrono::milliseconds(250);
  while (clock_type::now() < until) {
    size_t before = out.size();
    if (!pump(10)) break;
    if (out.size() != before && clock_type::now() >= answer) break;
  }
}

// PLINTAGO_TEST_READSIZE=N reads the program's output in pieces of 1 to N
// bytes, of a random size each, so that every wait also sees the screen
// between the writes of one step, and two programs in one test are seen at
// different points, as on a slow or busy machine. A test that then fails
// decides too early that a step is done.
static size_t readsize() {
  static const long most = [] {
    const char* v = std::getenv("PLINTAGO_TEST_READSIZE");
    long k = v ? std::strtol(v, nullptr, 10) : 0;
    return k > 0 && k < 65536 ? k : 0L;
  }();
  if (most == 0) return 65536;
  static std::minstd_rand pick(static_cast<unsigned>(getpid()));
  return static_cast<size_t>(1 + static_cast<long>(pick() % static_cast<unsigned long>(most)));
}

bool ptyprog::pump(int ms) {
  struct pollfd p {master, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r <= 0) return true;
  char buf[65536];
  ssize_t n = read(master, buf, readsize());
  if (n <= 0) return false;  // EIO once the child has closed the terminal
  out.append(buf, static_cast<size_t>(n));
  scr->feed(std::string_view(buf, static_cast<size_t>(n)));
  sendanswers();
  return true;
}

void ptyprog::sendanswers() {
  if (!answering) return;
  std::string said = scr->takeanswers();
  if (!said.empty()) send(said);
}

bool ptyprog::waitfor(const std::function<bool(const vtscreen&)>& cond, int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (cond(*scr)) return true;
    int left = msleft(until);
    if (left == 0) return false;
    if (!pump(left < 20 ? left : 20)) {
      if (cond(*scr)) return true;
      if (!running()) return cond(*scr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool ptyprog::waitfortext(std::string_view text, int ms) {
  std::string t(text);
  return waitfor([&](const vtscreen& s) { return s.dump().find(t) != std::string::npos; }, ms);
}

void ptyprog::settle(int quietms, int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  auto quiet = clock_type::now() + std::chrono::milliseconds(quietms);
  while (clock_type::now() < until && clock_type::now() < quiet) {
    size_t before = out.size();
    if (!pump(10)) break;
    if (out.size() != before) quiet = clock_type::now() + std::chrono::milliseconds(quietms);
  }
}

bool ptyprog::running() {
  if (exited) return false;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) exited = true;
  return !exited;
}

int ptyprog::waitexit(int ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(ms);
  while (running()) {
    if (msleft(until) == 0) return -1;
    if (!pump(20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the program wrote last is still in the pty.
  while (pump(20)) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  return status;
}

std::vector<std::string> progenv(const char* concord, const std::string& term) {
  std::vector<std::string> env = {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  if (concord) env.push_back(std::string("CONCORD=") + concord);
  return env;
}

ptypair::ptypair(int cols, int rows) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0) throw std::runtime_error("openpty failed");
}

ptypair::~ptypair() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

std::string ptypair::drain(int ms) {
  std::string s;
  char buf[65536];
  int wait = ms;
  for (;;) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    wait = 5;
  }
  return s;
}

tempdir::tempdir() : tempdir(std::filesystem::temp_directory_path().string()) {}

tempdir::tempdir(const std::string& parent) {
  const std::string in = access(parent.c_str(), W_OK | X_OK) == 0 ? parent : std::filesystem::temp_directory_path().string();
  std::string tmpl = (std::filesystem::path(in) / "plintago-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path = buf.data();
}

tempdir::~tempdir() {
  // Tests may leave read-only files and directories behind.
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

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

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool fileexists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void writefile(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::set<std::string> dirnames(const std::string& dir) {
  std::set<std::string> found;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != "..") found.insert(n);
  }
  if (d) closedir(d);
  return found;
}

std::vector<char*> cstrings(const std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  auto add = [&](const std::filesystem::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    std::string state = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                        std::to_string(st.st_nlink) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode) && access(p.c_str(), R_OK) == 0)
      state += " bytes " + std::to_string(std::hash<std::string>{}(readfile(p)));
    m[p.lexically_relative(dir).string()] = state;
  };
  add(dir);
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::skip_permission_denied))
    add(e.path());
  return m;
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

std::string inorder(const std::string& data, std::size_t size, const std::vector<int>& order) {
  std::string out;
  for (int k : order) out += data.substr(static_cast<std::size_t>(k - 1) * size, size);
  return out;
}

std::vector<int> reversed(int n) {
  std::vector<int> v;
  for (int k = n; k >= 1; --k) v.push_back(k);
  return v;
}

}  // namespace testing_support
