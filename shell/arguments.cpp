// The command line, read as GNU tools read theirs. The editor takes no
// arguments; --help (-h) and --version answer, and the modes --list,
// --order, --restore, --history and --check name a list and run without
// a terminal. The list goes right behind its mode ("--list fareas" or
// "--list=fareas", in any case); every other option and the mode's own
// words (the FILE of --order, the N of --restore) may stand anywhere, in
// any order, and "--" ends the options. Long options take their value
// behind "=" or as the next word; short flags may be bundled ("-pn").
//
// Anything else is refused with one line and exit code 2, so that a
// directory given by mistake is not silently ignored: an unknown option
// (with the option it most likely meant), a mode or an option with a
// value given twice, an option of another mode, a list name misplaced.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/history.h"
#include "areafiles/host.h"
#include "shell/modes.h"
#include "shell/reports.h"

namespace plintago {

// The modes each option belongs to, as a set of bits.
static constexpr unsigned bit(runmodetype m) { return 1u << m; }

enum optionkind : uint8_t {
  modeoption,    // names the mode and takes the list
  answeroption,  // --help, --version: answers at once
  flagoption,    // on or off, may be given again
  valueoption,   // takes a value, once
};

struct optiondef {
  const char* name;   // "--partial"
  char letter;        // 'p', or 0 for none
  optionkind kind;
  runmodetype mode;   // modeoption: the mode it names
  unsigned modes;     // flagoption, valueoption: the modes it belongs to
};

static const optiondef optiondefs[] = {
    {"--help", 'h', answeroption, editmode, 0},
    {"--version", 0, answeroption, editmode, 0},
    {"--list", 0, modeoption, listmode, 0},
    {"--order", 0, modeoption, ordermode, 0},
    {"--restore", 0, modeoption, restoremode, 0},
    {"--history", 0, modeoption, historymode, 0},
    {"--check", 0, modeoption, checkmode, 0},
    {"--backup", 0, valueoption, editmode, bit(listmode)},
    {"--partial", 'p', flagoption, editmode, bit(ordermode)},
    {"--last", 0, flagoption, editmode, bit(ordermode)},
    {"--dry-run", 'n', flagoption, editmode, bit(ordermode) | bit(restoremode)},
    {"--keep", 0, valueoption, editmode, bit(ordermode) | bit(restoremode)},
};

static const optiondef* findoption(std::string_view name) {
  for (const optiondef& d : optiondefs)
    if (name == d.name) return &d;
  return nullptr;
}
static const optiondef* findletter(char letter) {
  for (const optiondef& d : optiondefs)
    if (d.letter != 0 && d.letter == letter) return &d;
  return nullptr;
}

// "--order and --restore": the modes an option belongs to, in words.
static std::string modewords(unsigned modes) {
  std::vector<std::string> names;
  for (const optiondef& d : optiondefs)
    if (d.kind == modeoption && (modes & bit(d.mode))) names.emplace_back(d.name);
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}

// The edits that make a into b: letters inserted, removed, changed, or
// two neighbours swapped (the typo of --histroy), without regard to case.
static std::size_t editsbetween(std::string_view a, std::string_view b) {
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The one of names that word most likely meant: the only one it begins
// (an abbreviation, which is not taken as the option itself, since
// --re could grow into another option one day), else the one closest
// to it by a few edits (one for short words, two for longer ones) when
// no other is as close. Empty when there is none.
static std::string closest(std::string_view word, const std::vector<std::string>& names) {
  std::string found;
  int prefixes = 0;
  for (const std::string& name : names)
    if (word.size() >= 3 && name.size() > word.size() && name.starts_with(word)) {
      found = name;
      ++prefixes;
    }
  if (prefixes == 1) return found;
  const std::size_t most = word.size() <= 6 ? 1 : 2;
  std::size_t best = most + 1;
  int atbest = 0;
  for (const std::string& name : names) {
    const std::size_t edits = editsbetween(word, name);
    if (edits < best) {
      best = edits;
      found = name;
      atbest = 1;
    } else if (edits == best) {
      ++atbest;
    }
  }
  return atbest == 1 && best > 0 ? found : "";
}

// A bad command line: one line saying what was wrong, exit code 2. The
// line shows control bytes as "?" (as every stderr line does), so that an
// argument cannot drive the terminal.
static ending refused(const std::string& what) {
  return saying(2, "plintago: " + what + "; plintago --help shows the usage");
}
// The same with the likely meaning in place of the pointer to --help.
static ending refused(const std::string& what, const std::string& meant) {
  if (meant.empty()) return refused(what);
  return saying(2, "plintago: " + what + "; did you mean " + meant + "?");
}

static ending unknownoption(const std::string& word) {
  std::vector<std::string> names;
  for (const optiondef& d : optiondefs) names.emplace_back(d.name);
  // "-list" (one dash) meant "--list"; "--hist" meant "--history".
  const std::string asked = word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : "-" + word;
  const std::string meant = findoption(asked) ? asked : closest(asked, names);
  if (meant.empty()) return refused("unknown option \"" + word + "\"");
  return refused("unknown option " + word, meant);
}

// The list a list name names: fareas or mareas in any case.
static std::optional<seltype> listnamed(std::string_view word) {
  if (sameignoringcase(word, "fareas")) return fareas;
  if (sameignoringcase(word, "mareas")) return mareas;
  return std::nullopt;
}

// What the mode does with its list, for the messages.
static std::string needs(runmodetype mode) {
  if (mode == listmode) return "the list to show";
  if (mode == ordermode) return "the list to put in order";
  if (mode == historymode) return "the list whose history to show";
  if (mode == checkmode) return "the list to check";
  return "the list to restore";
}

// "--list takes fareas or mareas, not "fraeas"; did you mean fareas?"
static ending notalist(const std::string& option, const std::string& word) {
  std::string lower;
  for (char ch : word) lower += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  // The file's name in place of the list's: FAREAS.DAT, mareas.bak.
  std::string meant = lower.substr(0, lower.find('.'));
  if (!listnamed(meant)) meant = closest(lower, {"fareas", "mareas"});
  return refused(option + " takes fareas or mareas, not \"" + word + "\"", meant);
}

// What the scan of the words found, checked against the mode once it is
// known.
struct wordsfound {
  const optiondef* mode = nullptr;      // the mode's option
  bool havelist = false;                // the mode's list was given
  std::vector<std::string> positional;  // the words that are no option, in their order
  std::vector<const optiondef*> used;   // the options given, once each
  std::optional<std::string> backupvalue;  // the N behind --backup, when given
  std::optional<std::string> keepvalue;    // the N of --keep
};

// A mode and its list ("--list", "--list=fareas"); next is the word behind it.
static std::optional<ending> takemode(int argc, char** argv, int& next, const optiondef& d, const std::string& word,
                                      std::size_t equals, wordsfound& w, arguments& a) {
  if (w.mode == &d) return refused(std::string(d.name) + " is given twice; the mode is named once");
  if (w.mode) return refused(w.mode->name + std::string(" and ") + d.name + " are two modes; give one");
  w.mode = &d;
  a.mode = d.mode;
  std::string list;
  if (equals != std::string::npos) {
    list = word.substr(equals + 1);
  } else if (next + 1 < argc && (d.mode != checkmode || listnamed(argv[next + 1]))) {
    list = argv[next + 1];
    // An option where the list should be: the list goes first.
    if (list.size() > 1 && list[0] == '-')
      return refused(std::string(d.name) + " needs " + needs(d.mode) + " right behind it (fareas or mareas), not \"" +
                     list + "\"");
    ++next;
  } else {
    return std::nullopt;  // none given: the check after the scan says what is missing
  }
  const std::optional<seltype> sel = listnamed(list);
  if (!sel) return notalist(d.name, list);
  a.sel = *sel;
  w.havelist = true;
  return std::nullopt;
}

// An option of a mode: a flag, or one with a value behind "=" or as the
// next word (--backup's N only when the next word is a number).
static std::optional<ending> takeoption(int argc, char** argv, int& next, const optiondef& d, const std::string& word,
                                        std::size_t equals, wordsfound& w, arguments& a) {
  const bool again = std::find(w.used.begin(), w.used.end(), &d) != w.used.end();
  if (d.kind == flagoption) {
    if (equals != std::string::npos) return refused(std::string(d.name) + " takes no value, not \"" + word + "\"");
    if (!again) w.used.push_back(&d);
    if (d.name == std::string_view("--partial")) a.partial = true;
    if (d.name == std::string_view("--last")) a.last = true;
    if (d.name == std::string_view("--dry-run")) a.dryrun = true;
    return std::nullopt;
  }
  if (again) return refused(std::string(d.name) + " is given twice; it takes one value");
  w.used.push_back(&d);
  const bool isbackup = d.name == std::string_view("--backup");
  std::optional<std::string>& value = isbackup ? w.backupvalue : w.keepvalue;
  if (equals != std::string::npos) {
    value = word.substr(equals + 1);
  } else if (next + 1 < argc) {
    const std::string behind = argv[next + 1];
    if (!isbackup || (!behind.empty() && behind.find_first_not_of("0123456789") == std::string::npos)) {
      value = behind;
      ++next;
    }
  }
  if (!isbackup && !value)
    return refused("--keep needs the number of generations of each list to keep (0: none)");
  return std::nullopt;
}

// The scan of every word: options as they come, the rest kept in order.
// An answer (--help, --version) ends it at once, as does a word that is
// no option of the program.
static std::optional<ending> scanwords(int argc, char** argv, wordsfound& w, arguments& a) {
  bool options = true;
  for (int next = 1; next < argc; ++next) {
    const std::string word = argv[next];
    if (!options || word.size() < 2 || word[0] != '-') {
      w.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    std::vector<const optiondef*> found;
    std::size_t equals = std::string::npos;
    if (word[1] == '-') {
      equals = word.find('=');
      const optiondef* d = findoption(std::string_view(word).substr(0, equals));
      if (!d) return unknownoption(word);
      found.push_back(d);
    } else {
      // Bundled short flags: -pn is -p -n.
      for (std::size_t k = 1; k < word.size(); ++k) {
        const optiondef* d = findletter(word[k]);
        if (!d) return unknownoption(word);
        found.push_back(d);
      }
    }
    for (const optiondef* d : found) {
      if (d->kind == answeroption) {
        if (equals != std::string::npos) return refused(std::string(d->name) + " takes no value, not \"" + word + "\"");
        return ending{.out = d->name == std::string_view("--help") ? usagetext() : versiontext()};
      }
      std::optional<ending> bad = d->kind == modeoption ? takemode(argc, argv, next, *d, word, equals, w, a)
                                                        : takeoption(argc, argv, next, *d, word, equals, w, a);
      if (bad) return bad;
    }
  }
  return std::nullopt;
}

// The number of --keep, --backup N and --restore's N.
static std::optional<ending> takenumbers(const wordsfound& w, arguments& a, std::size_t& used) {
  if (w.keepvalue) {
    const long n = decimalnumber(*w.keepvalue, mostkept);
    if (n < 0) return refused(keepwords("--keep", *w.keepvalue));
    a.keep = static_cast<int>(n);
  }
  auto generation = [&](const std::string& word) -> std::optional<ending> {
    const long n = decimalnumber(word, mostkept);
    if (n < 1)
      return refused("generations are counted from 1, the newest, to at most " + std::to_string(mostkept) +
                     ", not \"" + word + "\"");
    a.generation = static_cast<int>(n);
    return std::nullopt;
  };
  if (a.backup && w.backupvalue) return generation(*w.backupvalue);
  // --restore fareas N: the first word that is a number.
  if (a.mode == restoremode && used < w.positional.size()) {
    const std::string& word = w.positional[used];
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
      ++used;
      return generation(word);
    }
  }
  return std::nullopt;
}

// The words found against the mode: its list, its options, its own words.
static std::optional<ending> checkmodewords(const wordsfound& w, arguments& a) {
  const std::vector<std::string>& words = w.positional;
  if (!w.mode) {
    if (!w.used.empty())
      return refused(std::string(w.used.front()->name) + " is an option of " + modewords(w.used.front()->modes) +
                     ", which the command line does not name");
    if (words.empty()) return std::nullopt;
    if (std::optional<seltype> sel = listnamed(words.front()))
      return refused("unexpected argument \"" + words.front() + "\"; a list is named behind a mode: plintago --list " +
                     layoutof(*sel).word);
    return refused("unexpected argument \"" + words.front() + "\" (the host directory comes from CONCORD)");
  }
  const std::string mode = w.mode->name;
  if (!w.havelist && a.mode != checkmode) {
    for (const std::string& word : words)
      if (listnamed(word))
        return refused("\"" + word + "\" stands apart from " + mode + "; the list goes right behind it: " + mode +
                       " " + layoutof(*listnamed(word)).word);
    return refused(mode + " needs " + needs(a.mode) + ": fareas or mareas");
  }
  for (const optiondef* d : w.used)
    if (!(d->modes & bit(a.mode)))
      return refused(std::string(d->name) + " is an option of " + modewords(d->modes) + ", not of " + mode);
  if (std::find(w.used.begin(), w.used.end(), findoption("--backup")) != w.used.end()) a.backup = true;
  std::size_t used = 0;
  if (std::optional<ending> bad = takenumbers(w, a, used)) return bad;
  const std::string named = w.havelist ? mode + " " + layoutof(a.sel).word : mode;
  if (a.mode == ordermode) {
    if (used >= words.size()) return refused(named + " needs the file that holds the order (- for standard input)");
    a.orderfile = words[used++];
  }
  if (used < words.size()) {
    const std::string after = a.mode == ordermode ? named + " " + a.orderfile : named;
    if (listnamed(words[used]) && a.mode == checkmode && w.havelist)
      return refused("--check takes one list or none, not also \"" + words[used] + "\"");
    return refused("unexpected argument \"" + words[used] + "\" after " + after);
  }
  if (a.last && !a.partial) return refused("--last places the areas of a partial order; it needs --partial");
  return std::nullopt;
}

arguments checkarguments(int argc, char** argv) {
  arguments a;
  wordsfound w;
  a.answer = scanwords(argc, argv, w, a);
  if (!a.answer) a.answer = checkmodewords(w, a);
  a.bothlists = a.mode == checkmode && !w.havelist;
  return a;
}

}  // namespace plintago
