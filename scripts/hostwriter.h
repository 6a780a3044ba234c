// Writes area list files in the host's record layouts: the demo's sample
// host and the tests' fixtures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostwriter {

constexpr std::size_t farecsize = 391;  // FAREAS.DAT: name at byte 8, group at byte 296
constexpr std::size_t marecsize = 405;  // MAREAS.DAT: name at byte 89, group at byte 163

struct area {
  std::string name;   // stored with its length byte; may be longer than the 60 shown
  std::string group;  // stored with its length byte; may be longer than the 3 shown
};

// One record. Every byte outside the name and group fields is filled from
// seed, so that no two records of a fixture are alike and a record copied
// to the wrong place, or cut short, shows.
std::string farearecord(const area& a, int seed);
std::string marearecord(const area& a, int seed);

// A whole list file: the records one after the other, seeded 1, 2, 3...
std::string fareafile(const std::vector<area>& areas);
std::string mareafile(const std::vector<area>& areas);

// Realistic sample lists of n areas (names and groups of a typical host).
std::vector<area> samplefareas(int n);
std::vector<area> samplemareas(int n);
// Areas named "Area 1", "Area 2"... with groups cycling through a few values.
std::vector<area> numberedareas(int n);

// Writes FAREAS.DAT and MAREAS.DAT into dir (which must exist).
void writesamplehost(const std::string& dir, int nfareas, int nmareas);

}  // namespace hostwriter
