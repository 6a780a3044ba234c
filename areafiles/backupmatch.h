// The match of a backup's records with a loaded list's, as --restore
// makes it, the history counts with it and the editor puts its order onto
// a list loaded again after a refused save: each backup record finds the
// list record it was. First one with the very same bytes (a record the
// host has not touched since the save finds itself, so two areas of the
// same name and group never trade places); then, for the rest, the k-th
// remaining list record of the same name and group takes the place of the
// k-th remaining backup record of that name and group.
//
// The backup's records are fed as they are read: only those that find no
// list record of the very same bytes keep their name and group until the
// second match, so the backup is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areafiles/arealist.h"

namespace plintago {

class positionindex;

class backupmatch {
 public:
  explicit backupmatch(const arealist& list);
  ~backupmatch();
  backupmatch(const backupmatch&) = delete;
  backupmatch& operator=(const backupmatch&) = delete;

  // The next count whole records of the backup, in their order: the first
  // match, as they come; a record that finds no list record of the very
  // same bytes keeps its name and group for the second.
  void feed(const char* recs, std::size_t count);
  // The second match, by name and group, once every record is fed.
  void finish();

  // The backup records fed.
  std::size_t backed() const { return taken_.size(); }
  // By backup record (from 0): the list position (from 1) it was, 0 for
  // none.
  const std::vector<uint16_t>& taken() const { return taken_; }
  // The list positions no backup record found.
  std::vector<std::size_t> onlylist() const;
  // The backup records that found no list record: their positions (from
  // 1), names and groups.
  struct leftrecord {
    std::size_t backuppos;
    std::size_t at, namelen, grouplen;  // the name and the group behind it in names_
  };
  const std::vector<leftrecord>& onlybackup() const { return left_; }
  std::string_view nameof(const leftrecord& r) const { return std::string_view(names_).substr(r.at, r.namelen); }
  std::string_view groupof(const leftrecord& r) const {
    return std::string_view(names_).substr(r.at + r.namelen, r.grouplen);
  }
  // The record of list position pos (from 1).
  const char* listrec(std::size_t pos) const { return list_.record(list_.area(static_cast<int>(pos)).recno); }

 private:
  const arealist& list_;
  std::vector<bool> used_;                  // by list position (from 1): the record was found
  std::unique_ptr<positionindex> bybytes_;  // the list positions, by the key of their bytes
  std::vector<uint16_t> taken_;             // by backup record (from 0): the list position it was, 0 while unknown
  std::vector<leftrecord> left_;            // the backup records no record of the same bytes found, in their order
  std::string names_;                       // their names and groups, one after the other
};

}  // namespace plintago
