// The installed program: `cmake --install` of the build into a fresh
// prefix (done once, by the CTest fixture fixture.install) gives a bin/plintago that answers, and a manual page that groff
// renders without a warning and that names every option, key and file the
// program's own --help names.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/ptyrun.h"
#include "support/sanitizer.h"

using namespace testing_support;

namespace {

struct result {
  int status = -1;
  std::string out, err;
};

// Runs a shell command line with its output and errors caught in files.
result runsh(const std::string& cmd) {
  static tempdir scratch;
  static int seq = 0;
  std::string out = scratch / ("out" + std::to_string(seq));
  std::string err = scratch / ("err" + std::to_string(seq));
  ++seq;
  std::string line = "(" + cmd + ") </dev/null >'" + out + "' 2>'" + err + "'";
  result r;
  r.status = std::system(line.c_str());
  r.out = readfile(out);
  r.err = readfile(err);
  return r;
}

int exitcode(const result& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// The prefix that the install fixture (a CTest test run before these)
// installed the build into.
std::string prefix() { return PLINTAGO_INSTALL_DIR; }

std::string installedbin() { return prefix() + "/bin/plintago"; }
std::string installedman() { return prefix() + "/share/man/man1/plintago.1"; }

// The page as a reader sees it in a UTF-8 terminal, without bold or
// underline, so that words can be searched for.
std::string renderedman() {
  result r = runsh("GROFF_NO_SGR=1 groff -ww -man -Tutf8 -P-cbou '" + installedman() + "'");
  EXPECT_EQ(exitcode(r), 0) << r.err;
  return r.out;
}

// The lines of text from the heading `from` up to the next heading at the
// left margin.
std::string section(const std::string& page, const std::string& from) {
  std::istringstream in(page);
  std::string line, got;
  bool inside = false;
  while (std::getline(in, line)) {
    bool heading = !line.empty() && line[0] != ' ';
    if (heading) inside = line == from;
    else if (inside) got += line + "\n";
  }
  return got;
}

// The tags of the list under the subheading `sub` of the page's source:
// the line after each .TP, with its font macro, quotes and escapes taken
// off, one tag a line.
std::string tags(const std::string& source, const std::string& sub) {
  std::istringstream in(source);
  std::string line, got;
  bool inside = false, tagnext = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SS", 0) == 0 || line.rfind(".SH", 0) == 0) {
      inside = line == ".SS " + sub || line == ".SS \"" + sub + "\"";
      continue;
    }
    if (!inside) continue;
    if (tagnext) {
      line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ )"), "");
      line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
      line = std::regex_replace(line, std::regex(R"(\\ )"), " ");
      got += std::regex_replace(line, std::regex("\""), "") + "\n";
    }
    tagnext = line.rfind(".TP", 0) == 0;
  }
  return got;
}

bool hasword(const std::string& text, const std::string& word) {
  std::regex re("(^|[^A-Za-z0-9-])" + std::regex_replace(word, std::regex(R"([.\[\]])"), R"(\$&)") +
                "($|[^A-Za-z0-9-])");
  return std::regex_search(text, re);
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.insert((*it)[0]);
  return found;
}

}  // namespace

TEST(Install, GivesAProgramThatAnswersLikeTheBuiltOne) {
  struct stat st {};
  ASSERT_EQ(stat(installedbin().c_str(), &st), 0) << "no " << installedbin();
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(st.st_mode & S_IXOTH);

  result installed = runsh("'" + installedbin() + "' --version");
  result built = runsh(std::string("'") + PLINTAGO_BIN + "' --version");
  EXPECT_EQ(exitcode(installed), 0);
  EXPECT_EQ(installed.out, built.out);
  EXPECT_NE(installed.out.find("plintago"), std::string::npos) << installed.out;
  EXPECT_TRUE(installed.err.empty()) << installed.err;
}

// The C++ runtime is linked into the program, which shortens its start;
// the C library stays shared. The libraries the program asks the dynamic
// loader for, as its ELF header lists them (readelf -d, NEEDED).
TEST(Install, TheProgramCarriesItsCxxRuntimeAndSharesTheCLibrary) {
  SKIP_UNDER_SANITIZER("a sanitized build links the C++ runtime as a shared library, after the sanitizers' own");
  result r = runsh("readelf -d '" + installedbin() + "'");
  ASSERT_EQ(exitcode(r), 0) << r.err;
  std::set<std::string> needed;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t open = line.find("(NEEDED)");
    size_t from = line.find('[', open), to = line.find(']', from);
    if (open != std::string::npos && from != std::string::npos && to != std::string::npos)
      needed.insert(line.substr(from + 1, to - from - 1));
  }
  EXPECT_TRUE(needed.count("libc.so.6")) << r.out;
  for (const std::string& lib : needed) {
    EXPECT_EQ(lib.find("libstdc++"), std::string::npos) << lib;
    EXPECT_EQ(lib.find("libgcc_s"), std::string::npos) << lib;
  }
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  struct stat st {};
  ASSERT_EQ(stat(installedman().c_str(), &st), 0) << "no " << installedman();
  result groff = runsh("groff -ww -man -Tutf8 '" + installedman() + "'");
  EXPECT_EQ(exitcode(groff), 0);
  EXPECT_EQ(groff.err, "");
  EXPECT_NE(groff.out.find("PLINTAGO(1)"), std::string::npos);

  // mandoc's lint is stricter about the macros where the machine has it.
  if (exitcode(runsh("command -v mandoc")) == 0) {
    result lint = runsh("mandoc -T lint -W warning '" + installedman() + "'");
    EXPECT_EQ(lint.out + lint.err, "");
  }
}

TEST(Install, ManualPageNamesEveryOptionKeyAndFileOfTheHelp) {
  std::string help = runsh("'" + installedbin() + "' --help").out;
  ASSERT_FALSE(help.empty());
  std::string page = renderedman();

  std::set<std::string> options = matches(help, "--[a-z]+(-[a-z]+)*");
  ASSERT_FALSE(options.empty()) << help;
  for (const auto& o : options) {
    SCOPED_TRACE(o);
    EXPECT_TRUE(hasword(section(page, "SYNOPSIS"), o));
    EXPECT_TRUE(hasword(section(page, "OPTIONS"), o));
  }

  // The key names of the help's key list, wherever they stand on a line.
  size_t from = help.find("Keys");
  ASSERT_NE(from, std::string::npos) << help;
  std::string keylist = help.substr(from, help.find("\n\n", from) - from);
  std::set<std::string> keys =
      matches(keylist, R"(\b(Alt-[A-Z]|F[0-9]+|Up|Down|Left|Right|PgUp|PgDn|Home|End|Space|Enter|Esc|Ins|Del|Tab)\b)");
  ASSERT_FALSE(keys.empty()) << keylist;
  std::string keytags = tags(readfile(installedman()), "Area list");
  ASSERT_FALSE(keytags.empty()) << page;
  for (const auto& k : keys) EXPECT_TRUE(hasword(keytags, k)) << k << " is not among the keys of the area list:\n" << keytags;

  // Files, the environment variable and the question the help speaks of.
  std::set<std::string> names = matches(help, R"([A-Z]+\.(DAT|BAK)|CONCORD)");
  for (const auto& n : names) EXPECT_TRUE(hasword(page, n)) << n;
  for (const char* f : {"FAREAS.DAT", "MAREAS.DAT", "FAREAS.BAK", "MAREAS.BAK"})
    EXPECT_TRUE(hasword(section(page, "FILES"), f)) << f;
  EXPECT_TRUE(hasword(section(page, "ENVIRONMENT"), "CONCORD"));
  if (help.find("Save changes [Y/n]") != std::string::npos) {
    EXPECT_NE(page.find("Save changes [Y/n]"), std::string::npos);
  }
}

TEST(Install, ManualPageShowsTheCommandLinesOfTheHelpAmongItsExamples) {
  std::string help = runsh("'" + installedbin() + "' --help").out;
  std::string examples = section(renderedman(), "EXAMPLES");
  std::istringstream in(help);
  int found = 0;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, std::regex(R"(  (CONCORD=\S+ )?plintago( .*)?)"))) continue;
    ++found;
    std::string command = line.substr(2);
    EXPECT_TRUE(std::regex_search(examples, std::regex("(^|\\n) +" +
                                                       std::regex_replace(command, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                       "\\n")))
        << command << " is not among the examples:\n" << examples;
  }
  EXPECT_GE(found, 2) << help;
}

// roff takes a backslash for the start of an escape, so the page must
// write each one that the reader is to see as \e. Every such backslash is
// on the rendered page, both as groff renders it and as man shows it, and
// no other backslash is.
TEST(Install, ManualPageShowsEveryBackslashItMeans) {
  std::string source = readfile(installedman());
  int meant = 0;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;  // a comment line
    for (size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 2))
      if (at + 1 < line.size() && line[at + 1] == 'e') ++meant;
  }
  ASSERT_GT(meant, 0);

  result groff = runsh("GROFF_NO_SGR=1 groff -ww -man -Tutf8 -P-cbou '" + installedman() + "'");
  ASSERT_EQ(exitcode(groff), 0) << groff.err;
  result man = runsh("MANWIDTH=80 man -l '" + installedman() + "'");
  ASSERT_EQ(exitcode(man), 0) << man.err;
  for (const result* r : {&groff, &man}) {
    SCOPED_TRACE(r == &groff ? "groff" : "man -l");
    EXPECT_EQ(std::count(r->out.begin(), r->out.end(), '\\'), meant) << r->out;
    // The load failure's message, with the backslash the program appends
    // to the directory, and the directory given with one.
    EXPECT_NE(r->out.find("Error loading directory\\FAREAS.DAT !"), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("/srv/bbs\\ name"), std::string::npos) << r->out;
  }
}
