// The match of a backup's records with a list's: the list positions by
// key, the keys, and the two matches. See areafiles/backupmatch.h.
#include "areafiles/backupmatch.h"

#include <algorithm>
#include <cstring>

namespace plintago {

// The list positions not yet found, by key: sorted by key and then by
// position, so that among the list records that match a backup record the
// first remaining one is taken, and backup records in their order take
// them in theirs. cursor[k] passes over the entries of a key already
// taken, so that many equal records cost no more than few. The keys are
// hashes, spread evenly: their top bits pick a bucket, whose entries
// bucketstart gives, so that a look-up reads a few entries instead of
// searching the whole array.
class positionindex {
  struct keyed {
    uint64_t key;
    uint32_t pos;
  };

 public:
  template <typename keyfn>
  positionindex(const arealist& list, const std::vector<bool>& used, keyfn key) {
    const listlayout& l = list.layout();
    bykey_.reserve(list.areacount());
    for (uint32_t i = 1; i <= list.areacount(); ++i)
      if (!used[i]) bykey_.push_back({key(l, list.record(list.area(static_cast<int>(i)).recno)), i});
    std::sort(bykey_.begin(), bykey_.end(),
              [](const keyed& a, const keyed& b) { return a.key != b.key ? a.key < b.key : a.pos < b.pos; });
    cursor_.resize(bykey_.size());
    for (std::size_t k = 0; k < bykey_.size(); ++k) cursor_[k] = static_cast<uint32_t>(k);
    int bits = 1;
    while (bits < 20 && (std::size_t{1} << bits) < bykey_.size()) ++bits;
    shift_ = 64 - bits;
    bucketstart_.assign((std::size_t{1} << bits) + 1, 0);
    for (const keyed& e : bykey_) ++bucketstart_[(e.key >> shift_) + 1];
    for (std::size_t b = 1; b < bucketstart_.size(); ++b) bucketstart_[b] += bucketstart_[b - 1];
  }

  // The first position of key k not yet used for which same holds, now
  // used; 0 when there is none.
  template <typename samefn>
  uint32_t take(uint64_t k, std::vector<bool>& used, samefn same) {
    const std::size_t bucket = k >> shift_;
    auto first = std::lower_bound(bykey_.begin() + bucketstart_[bucket], bykey_.begin() + bucketstart_[bucket + 1], k,
                                  [](const keyed& e, uint64_t v) { return e.key < v; });
    if (first == bykey_.end() || first->key != k) return 0;
    const std::size_t run = static_cast<std::size_t>(first - bykey_.begin());
    uint32_t& from = cursor_[run];
    while (from < bykey_.size() && bykey_[from].key == k && used[bykey_[from].pos]) ++from;
    for (std::size_t at = from; at < bykey_.size() && bykey_[at].key == k; ++at) {
      const uint32_t pos = bykey_[at].pos;
      if (used[pos] || !same(pos)) continue;
      used[pos] = true;
      return pos;
    }
    return 0;
  }

 private:
  std::vector<keyed> bykey_;
  std::vector<uint32_t> cursor_;
  std::vector<uint32_t> bucketstart_;  // by the key's top bits: where its entries begin; one more at the end
  int shift_ = 63;
};

namespace {

// The keys of the two matches: a hash of a record's bytes, and of its
// name and group. Equal keys only propose a match; the bytes decide. Four
// words at a time in four lanes, which the processor works on side by
// side; each lane mixes its word in by a multiplication and a shift.
uint64_t mixin(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 32);
}
uint64_t hashbytes(std::string_view bytes, uint64_t seed = 0x9E3779B97F4A7C15u) {
  uint64_t lane[4] = {seed, seed ^ 0xC4CEB9FE1A85EC53u, seed + 0x165667B19E3779F9u, ~seed};
  std::size_t at = 0;
  for (; at + 32 <= bytes.size(); at += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at + 8 * static_cast<std::size_t>(k), 8);
      lane[k] = mixin(lane[k], word);
    }
  uint64_t h = mixin(mixin(mixin(lane[0], lane[1]), lane[2]), lane[3]);
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    h = mixin(h, word);
  }
  for (; at < bytes.size(); ++at) h = (h ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3u;
  return h ^ bytes.size();
}
uint64_t bytekey(const listlayout& l, const char* rec) { return hashbytes(std::string_view(rec, l.recsize)); }
uint64_t namekey(std::string_view name, std::string_view group) {
  return hashbytes(group, hashbytes(name) ^ 0xFF);
}
uint64_t namekey(const listlayout& l, const char* rec) { return namekey(recordname(l, rec), recordgroup(l, rec)); }

}  // namespace

backupmatch::backupmatch(const arealist& list)
    : list_(list), used_(list.areacount() + 1u, false),
      bybytes_(std::make_unique<positionindex>(list, used_, bytekey)) {}

backupmatch::~backupmatch() = default;

void backupmatch::feed(const char* recs, std::size_t count) {
  const listlayout& l = list_.layout();
  for (std::size_t k = 0; k < count; ++k) {
    const char* rec = recs + k * l.recsize;
    const uint32_t pos = bybytes_->take(bytekey(l, rec), used_, [&](uint32_t p) {
      return std::memcmp(listrec(p), rec, l.recsize) == 0;
    });
    taken_.push_back(static_cast<uint16_t>(pos));
    if (pos == 0) {
      const std::string_view name = recordname(l, rec), group = recordgroup(l, rec);
      left_.push_back({taken_.size(), names_.size(), name.size(), group.size()});
      names_.append(name);
      names_.append(group);
    }
  }
}

// The k-th backup record of a name and group left by the first match
// takes the k-th remaining list record of that name and group.
void backupmatch::finish() {
  const listlayout& l = list_.layout();
  positionindex bynames(list_, used_, [](const listlayout& ll, const char* rec) { return namekey(ll, rec); });
  std::vector<leftrecord> stillleft;
  for (const leftrecord& r : left_) {
    const std::string_view name = nameof(r), group = groupof(r);
    const uint32_t pos = bynames.take(namekey(name, group), used_, [&](uint32_t p) {
      const char* rec = listrec(p);
      return recordname(l, rec) == name && recordgroup(l, rec) == group;
    });
    if (pos == 0) stillleft.push_back(r);
    taken_[r.backuppos - 1] = static_cast<uint16_t>(pos);
  }
  left_.swap(stillleft);
}

std::vector<std::size_t> backupmatch::onlylist() const {
  std::vector<std::size_t> only;
  for (std::size_t i = 1; i <= list_.areacount(); ++i)
    if (!used_[i]) only.push_back(i);
  return only;
}

}  // namespace plintago
