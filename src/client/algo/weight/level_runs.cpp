#include "client/algo/weight/level_runs.h"

#include <algorithm>
#include <cmath>

#include "client/algo/weight/weight.h"

namespace weight {

namespace {

// Entries come after the covered ones before the runs are extended over them: the reader walks
// them meanwhile, and a live minute adds one.
constexpr int64_t kExtendAfter = 1024;
constexpr uint32_t kNone = UINT32_MAX;

int Sign(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

}  // namespace

void LevelRuns::Sync(const ChunkedList<WeightDma>& s, size_t writtenFrom) {
  const auto n = static_cast<int64_t>(s.size());
  // The entry at Covered() closed the last run: it must be unchanged too.
  const bool rewritten = writtenFrom <= static_cast<size_t>(covered_) || n <= covered_;
  if (rewritten) {
    runs_.clear();
    mag_.clear();
    covered_ = 0;
  } else if (n - 1 - scanned_ < kExtendAfter) {
    return;
  }
  scan(s, covered_);
  buildTree();
}

// Adds the runs from entry `from` on that an entry before the newest closes.
void LevelRuns::scan(const ChunkedList<WeightDma>& s, int64_t from) {
  const auto end = static_cast<int64_t>(s.size()) - 1;  // the newest entry decides nothing
  auto delta = [&](int64_t i) { return s[static_cast<size_t>(i)].Delta; };
  int64_t i = from;
  while (i < end) {
    const int sign = Sign(delta(i));
    if (sign == 0) {
      ++i;
      continue;
    }
    int64_t best = i;
    int64_t j = i;
    while (j + 1 < end && Sign(delta(j + 1)) == sign) {
      ++j;
      if (sign > 0 ? delta(j) > delta(best) : delta(j) < delta(best)) best = j;
    }
    if (j + 1 >= end) break;  // open: the newest entry may still join it
    runs_.push_back({i, j, best});
    mag_.push_back(std::fabs(delta(best)));
    covered_ = j + 1;
    i = j + 1;
  }
  scanned_ = std::max<int64_t>(end, 0);
}

bool LevelRuns::beats(size_t x, size_t y) const {
  if (y == kNone) return true;
  if (x == kNone) return false;
  return mag_[x] > mag_[y] || (!(mag_[x] < mag_[y]) && x < y);
}

void LevelRuns::buildTree() {
  leaves_ = 1;
  while (leaves_ < runs_.size()) leaves_ *= 2;
  tree_.assign(2 * leaves_, kNone);
  for (size_t i = 0; i < runs_.size(); ++i) tree_[leaves_ + i] = static_cast<uint32_t>(i);
  for (size_t i = leaves_ - 1; i >= 1; --i) {
    const uint32_t a = tree_[2 * i];
    const uint32_t b = tree_[2 * i + 1];
    tree_[i] = beats(a, b) ? a : b;
  }
}

size_t LevelRuns::RunAtOrAfter(int64_t i) const {
  const auto it =
      std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) { return r.last < i; });
  return static_cast<size_t>(it - runs_.begin());
}

// The strongest run of a..b, inclusive.
size_t LevelRuns::best(size_t a, size_t b) const {
  size_t win = kNone;
  for (size_t lo = a + leaves_, hi = b + leaves_ + 1; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) {
      if (beats(tree_[lo], win)) win = tree_[lo];
      ++lo;
    }
    if (hi & 1) {
      --hi;
      if (beats(tree_[hi], win)) win = tree_[hi];
    }
  }
  return win;
}

std::vector<size_t> LevelRuns::Strongest(size_t a, size_t b, size_t count) const {
  std::vector<size_t> out;
  if (a > b || b >= runs_.size()) return out;
  // Ranges still to pick from, each with its strongest run; the strongest of those is taken
  // and its range split around it.
  struct Part {
    size_t a, b, top;
  };
  std::vector<Part> parts{{a, b, best(a, b)}};
  while (out.size() < count && !parts.empty()) {
    size_t k = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (beats(parts[i].top, parts[k].top)) k = i;
    }
    const Part p = parts[k];
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k));
    out.push_back(p.top);
    if (p.top > p.a) parts.push_back({p.a, p.top - 1, best(p.a, p.top - 1)});
    if (p.top < p.b) parts.push_back({p.top + 1, p.b, best(p.top + 1, p.b)});
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace weight
