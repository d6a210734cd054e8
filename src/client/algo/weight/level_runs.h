#pragma once
// The runs of same-signed delta of one series, found once and kept for the weight levels: each
// run's extreme and a tree over the extremes' magnitudes, so that the strongest runs of any
// range are picked without a walk over its entries.
//
// The runs cover the entries before Covered(). Later entries are left to the reader's walk:
// the newest entry, which live updates rewrite, decides whether the run before it goes on, so
// only runs closed by an older entry are kept. Rewriting any entry the runs depend on drops
// them; new entries extend them once enough have come.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/algo/weight/chunked_list.h"

namespace weight {

struct WeightDma;

class LevelRuns {
 public:
  struct Run {
    int64_t first;
    int64_t last;
    int64_t extreme;  // the largest delta of a positive run, the smallest of a negative; the
                      // earliest of equals
  };

  // Brings the runs up to the series s, of which the entries from writtenFrom on may have
  // been written since the last call.
  void Sync(const ChunkedList<WeightDma>& s, size_t writtenFrom);

  int64_t Covered() const { return covered_; }
  const std::vector<Run>& Runs() const { return runs_; }
  // The first run whose last entry is at or after i; Runs().size() when none.
  size_t RunAtOrAfter(int64_t i) const;
  // The runs a..b (inclusive) with the largest |delta| at their extremes, at most count of
  // them, in run order; of equal magnitudes the earlier run comes first.
  std::vector<size_t> Strongest(size_t a, size_t b, size_t count) const;

 private:
  void scan(const ChunkedList<WeightDma>& s, int64_t from);
  void buildTree();
  // Whether run x beats run y: a larger magnitude, or the earlier of equals.
  bool beats(size_t x, size_t y) const;
  size_t best(size_t a, size_t b) const;

  std::vector<Run> runs_;
  std::vector<double> mag_;  // |delta| at each run's extreme
  int64_t covered_ = 0;      // the entry that closed the last run; 0 when there is none
  int64_t scanned_ = 0;      // the entries before it were looked at
  size_t leaves_ = 0;
  std::vector<uint32_t> tree_;  // the strongest run below each node; node 1 is the root
};

}  // namespace weight
