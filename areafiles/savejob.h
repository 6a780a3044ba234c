// The save in progress, shared by the files of the save and seen by the
// area files alone: its record job, the failure that ends it, and the
// steps each file of the save gives the others. saveareas.cpp holds the
// order of the steps.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace plintago {

// The save in progress. Paths as the system takes them; the names the
// messages show end in "shown".
struct savejob {
  std::string list, backup;          // the two names, as shown
  std::string syslist, sysbackup;    // the two names in the host directory
  std::string target, targetdir;     // the file the list name stands for, and its directory
  std::string hostdir;
  std::string tmp, tmpshown;         // the new list's temporary name
  std::string bakshown, oldshown;    // the loaded file's second name, the older backup's
  std::string fdpath;                // the loaded file through /proc, to link it again
  std::string dirsyncwhat, removewhat;  // the reports after the list is replaced, made beforehand
  std::string oomwhat, oomfile;      // the record of memory running out, made beforehand
  int lockfd = -1;
  int in = -1;                       // the loaded file
  struct stat st;                    // the loaded file at the check
  std::size_t bytes = 0;
  std::unique_ptr<char[]> loaded;    // its contents
  std::unique_ptr<char[]> block;     // a block of the new list; the look after the save
  std::size_t blockbytes = 0;
  std::unique_ptr<char[]> attrnames, attrvalue;
  bool older = false;                // the backup name held something
  bool placedlist = false;           // the new list is under the list name
  bool listexchanged = false;        // ... by an exchange: tmp holds the loaded file
  bool canexchange = true;           // the file system exchanges names
};
extern savejob job;

// The most a file system gives an attribute list or an attribute value.
constexpr std::size_t attrroom = 65536;

// Thrown once saveerror is set; saveareas undoes what the save did.
struct savefailed {};

// savecalls.cpp: a call of the save, which the tests may fail (true, with
// errno set, when it is to fail); the failure of the save, with its error
// number, what it was doing and the file; the failure of the call just
// made, with its errno; and the contents of the save's files: reading,
// writing, flushing.
bool faulted(const char* call);
[[noreturn]] void failsave(int err, const std::string& what, const std::string& file);
[[noreturn]] void failcall(const char* doing, const std::string& shown);
// Reads exactly n bytes at offset: false when the file ended first.
bool readin(int fd, char* buf, std::size_t n, off_t offset, const std::string& shown);
void writeout(int fd, const char* buf, std::size_t n, const std::string& shown);
void flushclose(int fd, const std::string& shown);

// savecheck.cpp: the names and the lock (step 1), the list checked against
// the load (false when it changed), and the loaded file looked at again.
void setup();
bool checklist();
// Two names of one file.
bool sameinode(const struct stat& a, const struct stat& b);
// The file under the name sys is the one loaded, unchanged since the check.
bool stillthere(const std::string& sys);
// The loaded file holds, byte for byte, what the save read from it.
bool unwritten();

// savenew.cpp: the new list written and flushed under its temporary name
// (step 2), and the directories flushed at the end.
void writenew();
void syncdirectory(const std::string& dir);

// savenames.cpp: the temporary names, the backup and the list put in
// place (steps 3 to 5), the names removed once the list stays (step 7),
// and the way back.
int createtemp(bool inhost, const char* stem, std::string& pending, std::string& shown);
bool placebackup();
void placelist();
void removenames();
void rollback();

// fileattrs.cpp: the loaded file's owner, group, extended attributes and
// then mode on fd; the older backup's on a copy of it.
void copyowner(int fd, mode_t mode, const std::string& shown);
void copyolderowner(int from, int fd, const struct stat& older, const std::string& shown);
void setmode(int fd, mode_t mode, const std::string& shown);

}  // namespace plintago
