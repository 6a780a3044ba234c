// Files and directories for the tests: a temporary directory that goes
// with everything in it, whole files read and written, the records of a
// list file in a given order, and the state of a directory to compare
// before and after a run.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A temporary directory, removed with everything in it at the end.
struct tempdir {
  std::string path;
  tempdir();
  // One in parent (a directory on a file system of a test's choosing),
  // or in the usual place when parent is not a directory this user can
  // write.
  explicit tempdir(const std::string& parent);
  ~tempdir();
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string readfile(const std::string& path);
void writefile(const std::string& path, std::string_view data);
// The records of a list file (data, records of size bytes) in the order
// given, positions counted from 1; nothing behind them.
std::string inorder(const std::string& data, std::size_t size, const std::vector<int>& order);
// The positions n down to 1: the order of a list reversed.
std::vector<int> reversed(int n);
// True when a directory entry of that name exists, whatever it is.
bool fileexists(const std::string& path);
// The names in a directory, "." and ".." left out.
std::set<std::string> dirnames(const std::string& dir);
// The state of a directory and of everything below it, entry by entry
// under its path relative to dir ("." for dir itself): the inode, the kind
// and mode, the owner and group, the links, the size, the times of the last
// change of the contents and of the entry (mtime, ctime), and the bytes of
// a regular file this process may read (as a hash, so that a difference
// prints short). A file written, touched, replaced, renamed, linked or
// given another mode or owner shows, and so does a name that came and went
// (by the directory's times).
std::map<std::string, std::string> snapshot(const std::string& dir);
}  // namespace testing_support
