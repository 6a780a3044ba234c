#include "support/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace testing_support {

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
