// Whether the glyphs go out as UTF-8: the screens and the listing decide
// by the same rule. The locale's own character set counts where the locale
// is installed; where it is not, its name does, since a terminal reached
// over ssh shows UTF-8 whether or not the server has the client's locale.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"

namespace plintago {

static bool sameletters(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The character set of a locale name is UTF-8: the part behind the dot
// (the whole name when there is none, as in the "UTF-8" that macOS sends)
// up to any "@", in any case.
static bool namesutf8(const char* name) {
  const char* dot = std::strchr(name, '.');
  const char* set = dot ? dot + 1 : name;
  const char* at = std::strchr(set, '@');
  std::size_t len = at ? static_cast<std::size_t>(at - set) : std::strlen(set);
  return (len == 5 && sameletters(set, "utf-8", 5)) || (len == 4 && sameletters(set, "utf8", 4));
}

bool utf8locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // The same variable the C library looked at and could not find.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return namesutf8(value);
  }
  return false;
}

}  // namespace plintago
