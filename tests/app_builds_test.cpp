// The builds: the README's plain build makes the program, its manual page
// and the sample-host writer, and no test; scripts/test configures the
// tests in a build directory of its own, so that its settings never reach
// the cache of the plain build. Both are configured (nothing is compiled)
// in a copy of the source tree made of links, so that their build
// directories lie in a temporary directory and not beside the real tree's.
// It runs cmake three times: a few seconds.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ptyrun.h"

using namespace testing_support;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The entries of the source tree as links in a temporary directory, the
// build directories and the repository left out; the links go with it.
struct linkedtree {
  tempdir dir;
  std::vector<std::string> links;
  linkedtree() {
    for (const auto& e : std::filesystem::directory_iterator(PLINTAGO_SOURCE_DIR)) {
      const std::string name = e.path().filename();
      if (name.rfind("build", 0) == 0 || name == ".git") continue;
      const std::string link = dir / name;
      if (symlink(e.path().c_str(), link.c_str()) == 0) links.push_back(link);
    }
  }
  ~linkedtree() {
    // Removed as links before the directory goes, so that nothing behind
    // them is touched.
    for (const std::string& link : links) unlink(link.c_str());
  }
};

// A file's bytes and its modification time.
std::string stamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n" + readfile(path);
}

}  // namespace

TEST(Builds, APlainBuildHasNoTestsAndScriptsTestConfiguresADirectoryOfItsOwn) {
  linkedtree tree;
  const std::string& src = tree.dir.path;
  ASSERT_TRUE(fileexists(src + "/CMakeLists.txt"));
  const std::string log = src + "/log";

  // The README's install build, configured with make files so that make
  // can say what a build would do without doing it.
  ASSERT_EQ(runshell("cd '" + src + "' && cmake -S . -B build -G 'Unix Makefiles' >'" + log + "' 2>&1; echo $?"), "0\n")
      << readfile(log);
  const std::string targets = runshell("cmake --build '" + src + "/build' --target help 2>&1");
  EXPECT_TRUE(has(targets, "... plintago\n")) << targets;
  EXPECT_TRUE(has(targets, "... mkhost\n")) << targets;
  EXPECT_FALSE(has(targets, "... test\n")) << targets;
  EXPECT_FALSE(has(targets, "_test\n")) << targets;
  EXPECT_FALSE(has(targets, "testsupport")) << targets;
  // What the build of everything would compile: the program and the
  // sample-host writer, not keycodes (-k: the links, whose libraries a dry
  // run never makes, stop nothing).
  const std::string wouldrun = runshell("cd '" + src + "/build' && make -n -k all 2>&1");
  EXPECT_TRUE(has(wouldrun, "/shell/main.cpp")) << wouldrun;
  EXPECT_TRUE(has(wouldrun, "/scripts/mkhost.cpp")) << wouldrun;
  EXPECT_FALSE(has(wouldrun, "keycodes.cpp")) << wouldrun;
  EXPECT_FALSE(has(wouldrun, "_test.cpp")) << wouldrun;
  EXPECT_TRUE(fileexists(src + "/build/man/plintago.1"));
  const std::string cache = src + "/build/CMakeCache.txt";
  EXPECT_TRUE(has(readfile(cache), "PLINTAGO_TESTS:BOOL=OFF\n"));
  EXPECT_TRUE(has(readfile(cache), "PLINTAGO_WERROR:BOOL=OFF\n"));
  const std::string before = stamp(cache);

  // scripts/test's configure: the tests, warnings as errors, in build-test/.
  ASSERT_EQ(runshell("'" + src + "/scripts/test' --configure-only >'" + log + "' 2>&1; echo $?"), "0\n") << readfile(log);
  ASSERT_TRUE(fileexists(src + "/build-test/CMakeCache.txt"));
  const std::string testcache = readfile(src + "/build-test/CMakeCache.txt");
  for (const char* setting : {"PLINTAGO_TESTS:BOOL=ON\n", "PLINTAGO_WERROR:BOOL=ON\n", "PLINTAGO_TESTS_REQUIRED:BOOL=ON\n"})
    EXPECT_TRUE(has(testcache, setting)) << setting;
  const std::string testtargets = runshell("cmake --build '" + src + "/build-test' --target help 2>&1");
  EXPECT_TRUE(has(testtargets, "app_order_test")) << testtargets;
  EXPECT_TRUE(has(testtargets, "keycodes")) << testtargets;
  EXPECT_EQ(stamp(cache), before) << "scripts/test changed the plain build's cache";
}
