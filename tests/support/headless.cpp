#include "support/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/ptyrun.h"

namespace testing_support {

std::vector<std::string> setpriv(const runas& who) {
  std::vector<std::string> p = {"/usr/bin/setpriv", "--reuid=" + std::to_string(who.uid),
                                "--regid=" + std::to_string(who.gid)};
  if (who.groups.empty()) {
    p.push_back("--clear-groups");
  } else {
    std::string g;
    for (gid_t x : who.groups) g += (g.empty() ? "" : ",") + std::to_string(x);
    p.push_back("--groups=" + g);
  }
  return p;
}

// name as execvp would find it in this process's PATH: a name with a slash
// as it stands.
static std::string inpath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    if (access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return name;
}

// In the child: fd as its descriptor target, open across the exec.
static bool moveto(int fd, int target) {
  if (fd < 0) return false;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

static void pipeorthrow(int p[2]) {
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

headlessprog::headlessprog(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const headlessopts& opts, const std::string* fileinput)
    : closeafter(opts.closeafter) {
  const bool infile = fileinput != nullptr;
  const bool inpipe = !infile && (opts.in == stdinfrom::given || opts.in == stdinfrom::pipe);
  if (infile || !opts.pipes) io = std::make_unique<tempdir>();
  const std::string in = io ? *io / "in" : "", out = io ? *io / "out" : "", err = io ? *io / "err" : "";
  if (infile) writefile(in, *fileinput);

  std::vector<std::string> argv = opts.prefix;
  if (opts.as) {
    const std::vector<std::string> who = setpriv(*opts.as);
    argv.insert(argv.end(), who.begin(), who.end());
  }
  argv.push_back(opts.program);
  argv.insert(argv.end(), args.begin(), args.end());
  argv[0] = inpath(argv[0]);
  // Made before the fork: the child makes only async-signal-safe calls.
  std::vector<char*> a = cstrings(argv), e = cstrings(env);
  const struct rlimit limit = {opts.addressspace, opts.addressspace};

  // This side's ends are closed on exec, so that no other program started
  // meanwhile holds them: a program sees the end of its input when the
  // test closes it.
  int inp[2] = {-1, -1}, outp[2] = {-1, -1}, errp[2] = {-1, -1};
  if (inpipe) pipeorthrow(inp);
  if (opts.pipes) {
    if (opts.stdoutto.empty()) pipeorthrow(outp);
    pipeorthrow(errp);
  }
  std::fflush(stdout);
  child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    bool ready = true;
    if (infile) ready &= moveto(open(in.c_str(), O_RDONLY | O_CLOEXEC), 0);
    if (inpipe) ready &= moveto(inp[0], 0);
    if (opts.in == stdinfrom::devnull) ready &= moveto(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    if (!opts.stdoutto.empty())
      ready &= moveto(open(opts.stdoutto.c_str(), O_WRONLY | O_CLOEXEC), 1);
    else if (opts.pipes)
      ready &= moveto(outp[1], 1);
    else
      ready &= moveto(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1);
    if (opts.pipes)
      ready &= moveto(errp[1], 2);
    else
      ready &= moveto(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 2);
    signal(SIGPIPE, SIG_DFL);
    if (opts.addressspace) ready &= setrlimit(RLIMIT_AS, &limit) == 0;
    if (!ready) _exit(126);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  for (int fd : {inp[0], outp[1], errp[1]})
    if (fd >= 0) close(fd);
  infd = inp[1];
  outfd = outp[0];
  errfd = errp[0];
  // Written as the program reads, never waiting for room, so that its
  // output is read meanwhile.
  if (infd >= 0) fcntl(infd, F_SETFL, O_NONBLOCK);
}

headlessprog::headlessprog(headlessprog&& o) noexcept
    : child(o.child), infd(o.infd), outfd(o.outfd), errfd(o.errfd), closeafter(o.closeafter), io(std::move(o.io)) {
  o.child = -1;
  o.infd = o.outfd = o.errfd = -1;
}

headlessprog::~headlessprog() {
  for (int fd : {infd, outfd, errfd})
    if (fd >= 0) close(fd);
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

// Closes fd and marks it closed.
static void closefd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void headlessprog::feed(const std::string& input) {
  signal(SIGPIPE, SIG_IGN);
  for (std::size_t done = 0; infd >= 0 && done < input.size();) {
    const ssize_t n = write(infd, input.data() + done, input.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p {infd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      break;
    }
  }
  closefd(infd);
}

bool headlessprog::drained() const {
  for (int k = 0; k < 60000; ++k) {
    int left = 0;
    if (ioctl(infd, FIONREAD, &left) != 0) return false;
    if (left == 0) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
      return false;
    usleep(1000);
  }
  return false;
}

headlessrun headlessprog::finish(const std::string& input, bool endless) {
  signal(SIGPIPE, SIG_IGN);
  headlessrun r;
  std::size_t fed = 0;
  if (input.empty()) closefd(infd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (outfd >= 0 || errfd >= 0 || infd >= 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      r.blocked = true;
      break;
    }
    struct pollfd p[3] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}, {infd, POLLOUT, 0}};
    if (poll(p, 3, 100) <= 0) continue;
    int* fds[2] = {&outfd, &errfd};
    std::string* into[2] = {&r.out, &r.err};
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(*fds[i], buf, sizeof buf);
      if (n > 0) into[i]->append(buf, static_cast<std::size_t>(n));
      const bool enough = i == 0 && closeafter > 0 && r.out.size() >= closeafter;
      if ((n < 0 && errno != EINTR) || n == 0 || enough) closefd(*fds[i]);
    }
    if (infd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(infd, input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (endless && fed == input.size()) fed = 0;
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) closefd(infd);
    }
  }
  closefd(infd);
  closefd(outfd);
  closefd(errfd);
  if (child > 0) waitpid(child, &r.status, 0);
  child = -1;
  if (io && fileexists(*io / "out")) r.out = readfile(*io / "out");
  if (io && fileexists(*io / "err")) r.err = readfile(*io / "err");
  return r;
}

headlessprog startheadless(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const headlessopts& opts) {
  return headlessprog(args, env, opts, nullptr);
}

headlessrun runheadless(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& input, const headlessopts& opts) {
  if (!input.empty() && opts.in != stdinfrom::given && opts.in != stdinfrom::pipe)
    throw std::invalid_argument("an input for a run whose standard input is not given");
  headlessprog p(args, env, opts, opts.in == stdinfrom::given ? &input : nullptr);
  return p.finish(opts.in == stdinfrom::pipe ? input : "");
}

}  // namespace testing_support
