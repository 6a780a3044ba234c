// Processes for the tests: a shell command's output, the arguments of an
// exec call, a pid that no process has, and what a running process is
// doing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The standard output of a shell command line; its exit status (-1 when
// it did not exit) in *status.
std::string runshell(const std::string& cmd, int* status = nullptr);

// A process id that no process has: a child that has ended.
pid_t deadpid();
// The strings as an exec call takes them: pointers into v, then a null.
std::vector<char*> cstrings(const std::vector<std::string>& v);
// The state letter of a process (R running, S sleeping, T stopped), "?"
// when it is gone.
char processstate(pid_t pid);
// True once the process is seen sleeping at looks looks in a row, every
// ms milliseconds, within tries looks: a program whose write waits for
// room in a terminal nobody reads.
bool stalls(pid_t pid, int looks, int ms, int tries);

}  // namespace testing_support
