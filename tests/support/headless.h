// Runs of the program without a terminal, as a script, a cron job or
// another program makes them: arguments, exactly the environment given, an
// input, and what it wrote on its standard output and error.
//
// runheadless makes a whole run; startheadless starts one whose standard
// input the test feeds in pieces (or not at all) while it does something
// else, and finish ends it. headlessopts says where a test needs the run
// made otherwise than by default, so that each such difference is named at
// the call that needs it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct tempdir;

// A user to run as, by number: the user, the group, and the supplementary
// groups (none: cleared).
struct runas {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
// The user 65534 (nobody), of group 65534 and of no other group.
inline const runas nobodyuser = {65534, 65534, {}};
// The setpriv command that runs what follows it as who.
std::vector<std::string> setpriv(const runas& who);

// Where the standard input of a headless run comes from.
enum class stdinfrom {
  given,      // the input given: runheadless's in a regular file; a started run's on a pipe the test writes to
  pipe,       // runheadless's input through a pipe, written as the program reads it, then closed (an end of file)
  devnull,    // /dev/null
  inherited,  // this process's own standard input
};

// How a headless run is made, where a test needs more than its arguments,
// environment and input.
struct headlessopts {
  // The program run: the product, unless a test of another tool names it.
  std::string program = PLINTAGO_BIN;
  // A command that runs the program (strace, prlimit), its first word found
  // in this process's PATH as execvp would find it.
  std::vector<std::string> prefix = {};
  // The user the program runs as: setpriv, between the prefix and the
  // program, so that the prefix itself runs as this process's user.
  std::optional<runas> as = std::nullopt;
  stdinfrom in = stdinfrom::given;
  // Standard output and error on pipes that this side reads as they come,
  // as a script's pipeline has them; the run is killed (and `blocked`) when
  // it has not ended within a minute. Otherwise both go into files, which
  // never fill.
  bool pipes = false;
  // With pipes: the reading end of standard output closed once this many
  // bytes came, as a reader that has had enough closes it (0: read to the
  // end).
  std::size_t closeafter = 0;
  // Standard output into this file, which must exist (/dev/full), in place
  // of the run's own pipe or file.
  std::string stdoutto = {};
  // The address space the program may have (RLIMIT_AS); 0 for no limit.
  rlim_t addressspace = 0;
};

// How a headless run ended: its wait status (-1 until it ended), whether
// it was killed because its output or its reading of the input had not
// ended within a minute, and what it wrote.
struct headlessrun {
  int status = -1;
  bool blocked = false;
  std::string out, err;
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// A program started without a terminal. Every run's child has SIGPIPE at
// its default, whatever this process does with it. Ended (killed, if it
// still runs) when dropped unfinished.
class headlessprog {
 public:
  ~headlessprog();
  headlessprog(headlessprog&&) noexcept;
  headlessprog(const headlessprog&) = delete;
  headlessprog& operator=(const headlessprog&) = delete;

  pid_t pid() const { return child; }
  // The writing end of the pipe to the program's standard input; -1 when it
  // has none, or once it was closed.
  int in() const { return infd; }
  // Writes input to the program's standard input, all of it (or until the
  // program stops reading), and closes it.
  void feed(const std::string& input);
  // Waits until the program has read all that was written to its standard
  // input (true), or has ended, or a minute has passed.
  bool drained() const;
  // Writes input to its standard input as it reads (over and over when
  // endless, until it stops reading), then closes it; reads its output to
  // the end; waits for its end.
  headlessrun finish(const std::string& input = "", bool endless = false);

 private:
  friend headlessprog startheadless(const std::vector<std::string>&, const std::vector<std::string>&,
                                    const headlessopts&);
  friend headlessrun runheadless(const std::vector<std::string>&, const std::vector<std::string>&,
                                 const std::string&, const headlessopts&);
  // Its standard input: fileinput in a file when given, otherwise as opts says.
  headlessprog(const std::vector<std::string>& args, const std::vector<std::string>& env, const headlessopts& opts,
               const std::string* fileinput);
  pid_t child = -1;
  int infd = -1, outfd = -1, errfd = -1;  // this side's ends of its pipes
  std::size_t closeafter = 0;
  std::unique_ptr<tempdir> io;  // the files of its input and output, when they are files
};

// Starts the program with args and exactly env, as opts says; its standard
// input (unless opts says otherwise) a pipe that the test writes to.
headlessprog startheadless(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const headlessopts& opts = {});
// Runs the program with args and exactly env, input on its standard input,
// as opts says: by default the input in a file, standard output and error
// into files (so that neither can fill).
headlessrun runheadless(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& input = "", const headlessopts& opts = {});

}  // namespace testing_support
