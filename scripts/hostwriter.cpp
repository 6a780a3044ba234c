/*
 * Builds FAREAS.DAT and MAREAS.DAT images in memory as strings and writes them out whole. Area
 * lists come from the sample or numbered generators. The file builders turn each area into a
 * fixed-size record through one shared routine that takes the layout's size and field offsets, and
 * join the records in list order. The output depends only on the areas and their positions, so the
 * same call gives the same bytes each time. Failures leave as exceptions.
 */
#include "hostwriter.h"

#include <fstream>
#include <stdexcept>

namespace hostwriter {

static std::string record(const area& a, int seed, std::size_t size, std::size_t nameat,
                          std::size_t groupat) {
  std::string r(size, '\0');
  // Unsigned arithmetic wraps instead of overflowing, and the odd multiplier sends neighbouring
  // seeds to distant starting values.
  unsigned v = static_cast<unsigned>(seed) * 2654435761u;
  for (std::size_t i = 0; i < size; ++i) {
    v = v * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after very few steps.
    r[i] = static_cast<char>(v >> 24);
  }
  // The record's number in plain text too, as a host keeps an area tag.
  std::string tag = "AREA" + std::to_string(seed);
  // The tag is cut at nameat so that it cannot run into the name field: seed 12345 gives
  // "AREA1234" in a file record, where nameat is 8, and the whole "AREA12345" in a mail record.
  r.replace(0, tag.size() < nameat ? tag.size() : nameat, tag.substr(0, nameat));
  auto put = [&](std::size_t at, const std::string& s) {
    // The text must fit behind its length byte and inside the record: a file group at 296 can hold
    // 94 characters, since 296 + 1 + 94 = 391. Bytes behind a shorter text keep their filler, so
    // only the length byte tells where it ends.
    if (at + 1 + s.size() > size || s.size() > 255) throw std::length_error("field too long");
    r[at] = static_cast<char>(s.size());
    r.replace(at + 1, s.size(), s);
  };
  put(nameat, a.name);
  put(groupat, a.group);
  return r;
}

std::string farearecord(const area& a, int seed) { return record(a, seed, farecsize, 8, 296); }
std::string marearecord(const area& a, int seed) { return record(a, seed, marecsize, 89, 163); }

std::string fareafile(const std::vector<area>& areas) {
  std::string s;
  int seed = 1;
  for (auto& a : areas) s += farearecord(a, seed++);
  return s;
}

std::string mareafile(const std::vector<area>& areas) {
  std::string s;
  int seed = 1;
  for (auto& a : areas) s += marearecord(a, seed++);
  return s;
}

static const char* const filenames[] = {
    "Sysop uploads", "New arrivals", "OS/2 utilities", "OS/2 games", "DOS utilities",
    "DOS games", "Windows 3.x programs", "Linux distributions", "Amiga archives",
    "Atari ST software", "Commodore 64 demos", "ANSI art packs", "ASCII art",
    "BBS doors", "BBS software", "Fidonet nodelists", "Nodediff archives",
    "Mailers and tossers", "Offline mail readers", "Packers and archivers",
    "Programming: C and C++", "Programming: Pascal", "Programming: REXX",
    "Programming: assembler", "Compilers and tools", "Text editors", "Word processors",
    "Spreadsheets", "Databases", "Communications", "Terminal programs",
    "Internet tools", "Virus scanners", "Disk utilities", "Backup software",
    "Printer drivers", "Video drivers", "Sound and music", "MOD and S3M music",
    "MIDI files", "Graphics viewers", "GIF pictures", "Fonts", "Desktop publishing",
    "Education", "Science and math", "Ham radio", "Electronics", "Astronomy",
    "Genealogy", "Home and hobby", "Recipes", "Sports", "Humour", "E-texts and stories",
    "Magazines and newsletters", "Shareware CD index", "Hardware information",
    "Modem firmware", "Local interest", "Adult archives (registered users)",
    "Hall of fame", "Requests and replies", "Miscellaneous"};

static const char* const mailnames[] = {
    "Local: Sysop chat", "Local: General discussion", "Local: Bug reports",
    "Local: Buy and sell", "Local: New users", "Netmail", "Fido: Sysops echo",
    "Fido: OS/2 programming", "Fido: OS/2 users", "Fido: C programming",
    "Fido: Pascal programming", "Fido: Assembler", "Fido: Modems", "Fido: Hardware",
    "Fido: Linux", "Fido: Amiga", "Fido: Ham radio", "Fido: Science fiction",
    "Fido: Movies", "Fido: Music", "Fido: Cooking", "Fido: Gardening", "Fido: Chess",
    "Fido: Politics", "Fido: Humour", "Fido: Nodelist discussion", "Fido: Echo list",
    "Fido: Mailer support", "Fido: BBS doors", "Fido: Offline readers",
    "Fido: Virus info", "Fido: Genealogy", "Fido: Astronomy", "Fido: Sports",
    "Fido: Travel", "Fido: Cars", "Fido: Pets", "Fido: Photography",
    "Regional: Net 2426 echo", "Regional: Zone 2 announcements", "Bad messages",
    "Duplicate messages"};

static const char* const filegroups[] = {"NEW", "OS2", "DOS", "WIN", "LNX", "NET", "DEV", "ART", "GEN"};
static const char* const mailgroups[] = {"LOC", "NET", "FID", "REG", "SYS"};

template <std::size_t N, std::size_t G>
static std::vector<area> sample(int n, const char* const (&names)[N], const char* const (&groups)[G]) {
  std::vector<area> v;
  for (int i = 0; i < n; ++i) {
    std::string name = names[static_cast<std::size_t>(i) % N];
    // Names repeat with a number once the table is used up: with 64 file names, i = 64 gives
    // "Sysop uploads (2)".
    if (static_cast<std::size_t>(i) >= N) name += " (" + std::to_string(i / static_cast<int>(N) + 1) + ")";
    // Stepping by 7/5 keeps groups out of step with names: i = 0 to 7 picks 0, 1, 2, 4, 5, 7, 8, 0
    // of nine groups.
    v.push_back({name, groups[(static_cast<std::size_t>(i) * 7 / 5) % G]});
  }
  return v;
}

std::vector<area> samplefareas(int n) { return sample(n, filenames, filegroups); }
std::vector<area> samplemareas(int n) { return sample(n, mailnames, mailgroups); }

std::vector<area> numberedareas(int n) {
  // The lengths differ on purpose for the layout: one is empty, and one is longer than the 3
  // characters shown.
  static const char* const groups[] = {"A", "BB", "CCC", "", "DDDDD"};
  std::vector<area> v;
  for (int i = 1; i <= n; ++i) v.push_back({"Area " + std::to_string(i), groups[(i - 1) % 5]});
  return v;
}

static void write(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  // A failed open already sets the stream's fail state, which the write leaves set, so this test
  // reports it too.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void writesamplehost(const std::string& dir, int nfareas, int nmareas) {
  // The records are built before write opens and truncates the file, so a field that is too long
  // throws with the old file intact.
  write(dir + "/FAREAS.DAT", fareafile(samplefareas(nfareas)));
  write(dir + "/MAREAS.DAT", mareafile(samplemareas(nmareas)));
}

}  // namespace hostwriter
