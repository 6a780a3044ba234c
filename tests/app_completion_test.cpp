// Shell completion as installed (the install fixture's prefix): bash with
// bash-completion and the installed file sourced completes the modes, the
// list names, the options of a mode and the generation numbers of a host
// with three; zsh loads its file through compinit without a word on
// stderr and completes the same through its completion system.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ptyrun.h"

using namespace testing_support;

namespace {

std::string prefix() { return PLINTAGO_INSTALL_DIR; }
std::string bashfile() { return prefix() + "/share/bash-completion/completions/plintago"; }
std::string zshdir() { return prefix() + "/share/zsh/site-functions"; }

// A host of 10 file areas whose list was saved three times: three
// generations in its history.
struct threesaves {
  tempdir dir;
  threesaves() {
    EXPECT_EQ(system((std::string(MKHOST_BIN) + " " + dir.path + " 10 5 >/dev/null").c_str()), 0);
    for (int k = 0; k < 3; ++k) {
      std::string cmd = "CONCORD=" + dir.path + " " + prefix() + "/bin/plintago --list fareas | tac | CONCORD=" +
                        dir.path + " " + prefix() + "/bin/plintago --order fareas - 2>/dev/null";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
  }
};

// What bash completes for the words of a command line (the last one the
// word being completed), with the installed plintago first in PATH.
std::string bashcompletes(const std::string& concord, const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& w : words) list += " '" + w + "'";
  tempdir scratch;
  writefile(scratch / "complete.bash",
            "source /usr/share/bash-completion/bash_completion\n"
            "source '" + bashfile() + "'\n"
            "COMP_WORDS=(" + list + ")\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
            "COMP_POINT=${#COMP_LINE}\n"
            "complete -p plintago >/dev/null || exit 3\n"
            "_plintago plintago \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  int status = -1;
  std::string out = runshell("cd '" + concord + "' && env -i HOME=/nonexistent PATH='" + prefix() +
                                 "/bin:/usr/bin:/bin' CONCORD='" + concord + "' bash --norc --noprofile '" +
                                 scratch / "complete.bash" + "' 2>&1",
                             &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

}  // namespace

TEST(Completion, BashCompletesModesListsOptionsAndGenerations) {
  if (access("/usr/share/bash-completion/bash_completion", R_OK) != 0) GTEST_SKIP() << "needs bash-completion";
  threesaves h;
  struct {
    std::vector<std::string> words;
    std::string completes;
  } cases[] = {
      {{"plintago", "--hi"}, "--history\n"},
      {{"plintago", "--restore", "f"}, "fareas\n"},
      {{"plintago", "--restore", "fareas", ""}, "1\n2\n3\n"},
      {{"plintago", "--restore", "FAREAS", "--keep", "4", ""}, "1\n2\n3\n"},
      {{"plintago", "--restore", "fareas", "2", ""}, "\n"},
      {{"plintago", "--list", "fareas", "--backup", ""}, "1\n2\n3\n"},
      {{"plintago", "--list", "mareas", "--backup", ""}, "\n"},
      {{"plintago", "--order", "mareas", "--p"}, "--partial\n"},
      {{"plintago", "--restore", "fareas", "-"}, "--keep\n--dry-run\n"},
      {{"plintago", "--order", "fareas", "MAR"}, "MAREAS.DAT\n"},
      {{"plintago", "--check", ""}, "fareas\nmareas\n"},
      {{"plintago", "--list", "=", "m"}, "mareas\n"},
      {{"plintago", ""}, "--list\n--order\n--restore\n--history\n--check\n--help\n--version\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(bashcompletes(h.dir.path, c.words), c.completes);
  }
}

TEST(Completion, ZshLoadsItsFileAndCompletesTheGenerations) {
  if (access("/usr/bin/zsh", X_OK) != 0) GTEST_SKIP() << "needs zsh";
  threesaves h;
  // compinit finds the file in fpath and binds it to plintago; loading it
  // says nothing.
  int status = -1;
  std::string said = runshell("env -i HOME=/nonexistent PATH=/usr/bin:/bin zsh -fc 'fpath=(" + zshdir() +
                                  " $fpath); autoload -U compinit; compinit -u -D; print -r -- $_comps[plintago]; "
                                  "autoload -Uz +X _plintago && print loaded' 2>&1",
                              &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "_plintago\nloaded\n");
  // The completion system run on a line, through a pseudo-terminal: the
  // candidates zsh lists for the generations of --restore fareas.
  tempdir home;
  writefile(home / ".zshrc", "fpath=(" + zshdir() + " $fpath)\nautoload -U compinit\ncompinit -u -D\n"
                             "PS1='> '\nsetopt nobeep\nzstyle ':completion:*' list-prompt ''\n");
  ptyprog p({"/usr/bin/zsh", "-i"},
            {"HOME=" + home.path, "ZDOTDIR=" + home.path, "TERM=xterm", "PATH=" + prefix() + "/bin:/usr/bin:/bin",
             "CONCORD=" + h.dir.path},
            80, 25);
  ASSERT_TRUE(p.waitfortext(">", 10000)) << p.screen().dump();
  p.settle(200);
  p.send("plintago --restore fareas \t\t");
  ASSERT_TRUE(p.waitfortext("generation (1: the newest)", 10000)) << p.screen().dump();
  p.settle(200);
  const std::string screen = p.screen().dump();
  EXPECT_NE(screen.find("1  2  3"), std::string::npos) << screen;
  p.send("\x03exit\r");
}
