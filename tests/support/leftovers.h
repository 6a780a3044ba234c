// What a save that died leaves behind, as the tests write it: in the form
// today's saves give it, not through the functions that make it, so that a
// later change of that form must still know the leftovers of a run made
// before it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace testing_support {

// The text of the mark of an in-place save: the list's file and the file
// that holds the list as loaded, with its size.
inline std::string inplacemark(const struct stat& list, const struct stat& loaded) {
  auto id = [](const struct stat& st) {
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
  };
  return "plintago in-place save: the list is file " + id(list) + "; the list as loaded is file " + id(loaded) +
         " of " + std::to_string(static_cast<long long>(loaded.st_size)) + " bytes\n";
}

}  // namespace testing_support
