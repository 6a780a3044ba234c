// The Debian package: `cpack -G DEB` from the build gives one .deb whose
// file list (dpkg-deb -c) is the program in /usr/bin and its manual page,
// whose control fields name the package, its version, its maintainer and
// the libraries it needs, and whose program answers like the built one.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ptyrun.h"

using namespace testing_support;

namespace {

// The standard output of a command line, and whether it exited with 0.
std::string run(const std::string& cmd, bool* ok) {
  int status = -1;
  std::string out = runshell("(" + cmd + ") 2>&1", &status);
  *ok = status == 0;
  return out;
}

// One package per test process, built into a directory of its own.
const std::string& package() {
  static tempdir dir;
  static std::string deb = [] {
    bool ok = false;
    std::string log = run(std::string("cd '") + dir.path + "' && '" + CPACK_BIN + "' -G DEB -B '" + dir.path +
                              "' --config '" + PLINTAGO_BUILD_DIR + "/CPackConfig.cmake'",
                          &ok);
    EXPECT_TRUE(ok) << log;
    std::vector<std::string> debs;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().extension() == ".deb") debs.push_back(e.path().string());
    EXPECT_EQ(debs.size(), 1u) << log;
    return debs.empty() ? std::string() : debs[0];
  }();
  return deb;
}

struct entry {
  std::string mode, owner;
};

// dpkg-deb -c: path -> mode and owner, one line per entry.
std::map<std::string, entry> filelist(const std::string& deb) {
  bool ok = false;
  std::string out = run("dpkg-deb -c '" + deb + "'", &ok);
  EXPECT_TRUE(ok) << out;
  std::map<std::string, entry> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    if (!path.empty()) list[path] = {mode, owner};
  }
  return list;
}

std::string field(const std::string& deb, const std::string& name) {
  bool ok = false;
  std::string out = run("dpkg-deb -f '" + deb + "' " + name, &ok);
  EXPECT_TRUE(ok) << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(Package, HoldsTheProgramAndItsManualPageAndNothingElse) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  std::map<std::string, entry> list = filelist(deb);
  std::set<std::string> files, dirs;
  for (const auto& [path, e] : list) {
    EXPECT_EQ(e.owner, "root/root") << path;
    (e.mode[0] == 'd' ? dirs : files).insert(path);
  }
  EXPECT_EQ(files, (std::set<std::string>{"./usr/bin/plintago", "./usr/share/man/man1/plintago.1"}));
  EXPECT_EQ(dirs, (std::set<std::string>{"./usr/", "./usr/bin/", "./usr/share/", "./usr/share/man/",
                                         "./usr/share/man/man1/"}));
  EXPECT_EQ(list["./usr/bin/plintago"].mode, "-rwxr-xr-x");
  EXPECT_EQ(list["./usr/share/man/man1/plintago.1"].mode, "-rw-r--r--");
}

TEST(Package, ControlFieldsNameThePackageItsVersionMaintainerAndDependencies) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  bool ok = false;
  std::string version = run(std::string("'") + PLINTAGO_BIN + "' --version", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(field(deb, "Package"), "plintago");
  std::string v = field(deb, "Version");
  ASSERT_FALSE(v.empty());
  EXPECT_NE(version.find(" " + v + "\n"), std::string::npos) << "--version says " << version << ", the package " << v;
  EXPECT_NE(field(deb, "Maintainer").find('@'), std::string::npos);
  std::string description = field(deb, "Description");
  EXPECT_NE(description.find("BBS"), std::string::npos) << description;
  EXPECT_NE(description.find('\n'), std::string::npos) << "no long description: " << description;
  // From dpkg-shlibdeps: at least the C library, with a version.
  std::string depends = field(deb, "Depends");
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
}

TEST(Package, ItsProgramAnswersLikeTheBuiltOne) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  tempdir root;
  bool ok = false;
  std::string log = run("dpkg-deb -x '" + deb + "' '" + root.path + "'", &ok);
  ASSERT_TRUE(ok) << log;
  std::string built = run(std::string("'") + PLINTAGO_BIN + "' --version", &ok);
  ASSERT_TRUE(ok);
  std::string packaged = run("'" + root / "usr/bin/plintago" + "' --version", &ok);
  EXPECT_TRUE(ok) << packaged;
  EXPECT_EQ(packaged, built);
  std::string page = run("groff -ww -man -Tutf8 '" + root / "usr/share/man/man1/plintago.1" + "'", &ok);
  EXPECT_TRUE(ok) << page;
  EXPECT_NE(page.find("PLINTAGO(1)"), std::string::npos);
}
