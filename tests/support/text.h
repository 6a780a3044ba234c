// What the tests take the program's output and files apart with: its
// lines, the tab-separated fields of a line, and a comparison of two
// files' bytes that says where they part.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The lines of text, each without its line feed; a last line without one
// is a line too.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The fields of a line, split at every tab; empty fields are kept, a
// trailing one too.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> v;
  std::size_t from = 0;
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    v.push_back(line.substr(from, tab - from));
  v.push_back(line.substr(from));
  return v;
}

// Byte for byte the same file, shown by size and first difference when not.
inline ::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, differing from byte " << at;
}

}  // namespace testing_support
