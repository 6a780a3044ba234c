// The Debian package: `cpack -G DEB` from the package build gives one .deb
// whose file list (dpkg-deb -c) is the program in /usr/bin, its manual
// page and the copyright and changelog Debian asks for, whose control
// fields name the package, its version, its maintainer and the libraries
// it needs, whose program answers like the built one, and of which lintian
// reports no error and no warning.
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

// The package that the package fixture (a CTest test run before these,
// fixture.package) built: a build of its own with -DPLINTAGO_PACKAGE=ON,
// then `cpack -G DEB`.
const std::string& package() {
  static std::string deb = [] {
    std::vector<std::string> debs;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PLINTAGO_PACKAGE_DIR, ec))
      if (e.path().extension() == ".deb") debs.push_back(e.path().string());
    EXPECT_EQ(debs.size(), 1u) << "in " << PLINTAGO_PACKAGE_DIR << " (made by the CTest fixture fixture.package)";
    return debs.size() == 1 ? debs[0] : std::string();
  }();
  return deb;
}

// The package's files, unpacked once.
const tempdir& unpacked() {
  static tempdir root;
  static bool done = [] {
    bool ok = false;
    std::string log = run("dpkg-deb -x '" + package() + "' '" + root.path + "'", &ok);
    EXPECT_TRUE(ok) << log;
    return ok;
  }();
  (void)done;
  return root;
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

TEST(Package, HoldsTheProgramItsManualPageAndCompletionAndNothingElse) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  std::map<std::string, entry> list = filelist(deb);
  std::set<std::string> files, dirs;
  for (const auto& [path, e] : list) {
    EXPECT_EQ(e.owner, "root/root") << path;
    (e.mode[0] == 'd' ? dirs : files).insert(path);
  }
  EXPECT_EQ(files, (std::set<std::string>{"./usr/bin/plintago", "./usr/share/man/man1/plintago.1.gz",
                                          "./usr/share/doc/plintago/copyright",
                                          "./usr/share/doc/plintago/changelog.gz",
                                          "./usr/share/bash-completion/completions/plintago",
                                          "./usr/share/zsh/vendor-completions/_plintago"}));
  EXPECT_EQ(dirs, (std::set<std::string>{"./usr/", "./usr/bin/", "./usr/share/", "./usr/share/man/",
                                         "./usr/share/man/man1/", "./usr/share/doc/",
                                         "./usr/share/doc/plintago/", "./usr/share/bash-completion/",
                                         "./usr/share/bash-completion/completions/", "./usr/share/zsh/",
                                         "./usr/share/zsh/vendor-completions/"}));
  for (const auto& d : dirs) EXPECT_EQ(list[d].mode, "drwxr-xr-x") << d;
  EXPECT_EQ(list["./usr/bin/plintago"].mode, "-rwxr-xr-x");
  for (const auto& f : files) {
    if (f != "./usr/bin/plintago") {
      EXPECT_EQ(list[f].mode, "-rw-r--r--") << f;
    }
  }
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
  // From dpkg-shlibdeps: at least the C library, with a version, and the
  // C++ runtime, which the package's program shares.
  std::string depends = field(deb, "Depends");
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
}

TEST(Package, ItsProgramAnswersLikeTheBuiltOne) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  const tempdir& root = unpacked();
  bool ok = false;
  std::string built = run(std::string("'") + PLINTAGO_BIN + "' --version", &ok);
  ASSERT_TRUE(ok);
  std::string packaged = run("'" + root / "usr/bin/plintago" + "' --version", &ok);
  EXPECT_TRUE(ok) << packaged;
  EXPECT_EQ(packaged, built);
  std::string page = run("zcat '" + root / "usr/share/man/man1/plintago.1.gz" + "' | groff -ww -man -Tutf8", &ok);
  EXPECT_TRUE(ok) << page;
  EXPECT_NE(page.find("PLINTAGO(1)"), std::string::npos);
  EXPECT_EQ(run("zcat '" + root / "usr/share/man/man1/plintago.1.gz" + "'", &ok),
            readfile(PLINTAGO_MANPAGE));
}

// The package's program asks the dynamic loader for the C++ runtime, as
// Debian wants of a library the distribution has (the plain build links
// it in; see the install test), as its ELF header lists it.
TEST(Package, ItsProgramSharesTheCxxRuntime) {
  ASSERT_FALSE(package().empty());
  bool ok = false;
  std::string dynamic = run("readelf -d '" + unpacked() / "usr/bin/plintago" + "'", &ok);
  ASSERT_TRUE(ok) << dynamic;
  EXPECT_NE(dynamic.find("[libstdc++.so.6]"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("[libc.so.6]"), std::string::npos) << dynamic;
}

// A gzip file as Debian wants it: compressed the most (gzip -9, the XFL
// byte 2) and without the name or time stamp of the file it was made
// from (gzip -n), so that the same text gives the same bytes.
void expectgzip9n(const std::string& path) {
  std::string z = readfile(path);
  ASSERT_GE(z.size(), 18u) << path;
  EXPECT_EQ(z.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path;
  EXPECT_EQ(z[3] & 0x08, 0) << path << " holds a file name";
  EXPECT_EQ(z.substr(4, 4), std::string(4, '\0')) << path << " holds a time stamp";
  EXPECT_EQ(z[8], 2) << path << " is not compressed the most";
}

// The copyright file in Debian's machine-readable form, with the licence
// of the LICENSE file; the changelog in Debian's form, naming the
// package's version; both, and the manual page, compressed as Debian wants.
TEST(Package, CopyrightAndChangelogAreThereInDebiansForms) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  const tempdir& root = unpacked();
  std::string copyright = readfile(root / "usr/share/doc/plintago/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the plintago developers\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  // The licence's text, line by line, as LICENSE has it (a blank line is
  // " ." in the copyright file).
  std::istringstream licence(readfile(std::string(PLINTAGO_SOURCE_DIR) + "/LICENSE"));
  std::string line, text;
  while (std::getline(licence, line))
    if (line.rfind("Permission", 0) == 0 || !text.empty()) text += (line.empty() ? " ." : " " + line) + "\n";
  ASSERT_FALSE(text.empty());
  EXPECT_NE(copyright.find("\nLicense: Expat\n" + text), std::string::npos) << copyright;

  bool ok = false;
  std::string changelog = root / "usr/share/doc/plintago/changelog.gz";
  std::string version = run("dpkg-parsechangelog -l '" + changelog + "' -S Version", &ok);
  EXPECT_TRUE(ok) << version;
  EXPECT_EQ(version, field(deb, "Version") + "\n");
  std::string source = run("dpkg-parsechangelog -l '" + changelog + "' -S Source", &ok);
  EXPECT_EQ(source, "plintago\n");

  expectgzip9n(changelog);
  expectgzip9n(root / "usr/share/man/man1/plintago.1.gz");
}

// lintian, Debian's check of a package against its policy: no error and
// no warning.
TEST(Package, LintianReportsNoErrorAndNoWarning) {
  const std::string& deb = package();
  ASSERT_FALSE(deb.empty());
  bool ok = false;
  std::string report = run("lintian --fail-on error,warning --tag-display-limit 0 '" + deb + "'", &ok);
  EXPECT_TRUE(ok) << report;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
}
