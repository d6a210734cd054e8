#pragma once
// Prediction lines: every five consecutive extremums of one zigzag tracker give one line,
// from a |delta|-weighted base point of the older ones through the second newest, drawn from
// the newest extremum's minute onwards. Each line also counts how many of the tracker's
// extremums lie on it extended backwards (its hits).
//
// Pure: extremum lists and settings in, values out.
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "client/algo/extremum.h"
#include "client/algo/settings/settings.h"
#include "modules/base/base.h"

namespace algo {

// How far a prediction line is drawn past its start.
inline constexpr int64_t kPredictionSpanMs = 100'000'000;

struct PredictionItem {
  int64_t RTFromTS = 0;   // CompleteTS of the reference extremum (second newest of the group)
  float RTFromPrice = 0;  // its Price
  int64_t FromTS = 0;     // CompleteTS of the newest extremum of the group
  float FromPrice = 0;    // the line's price at FromTS
  int64_t ToTS = 0;       // FromTS + kPredictionSpanMs
  float ToPrice = 0;      // the line's price at ToTS
  int32_t PType = 0;      // kind of line; only kind 0 is made and drawn
  int64_t CountHits = 0;  // extremums on the backward extension
  // The group's weights or times left the line without a slope (a zero divisor, or values
  // that are not finite numbers): the item keeps its place in the list so that the other
  // lines' ends stay where they are, its prices are NaN, it has no hits and is not drawn.
  bool Undefined = false;

  base::Point Origin() const;
  base::Point Target() const;
  base::Line Line() const;
  bool operator==(const PredictionItem&) const = default;
};

// An item of kind 0 without hits.
PredictionItem NewPredictionItem(int64_t rtFromTS, float rtFromPrice, int64_t fromTS,
                                 float fromPrice, int64_t toTS, float toPrice);

struct Prediction {
  float Deviation = 0;  // the tracker's deviation, percent
  std::vector<PredictionItem> Predictions;
};

// The filter deviation a preference value stands for: values that are not positive finite
// numbers (a hand-edited file) fall back to the default of the preferences.
using settings::EffectiveFilterDeviation;

// The lines of every group of five consecutive items of e (oldest first), without hits:
// max(0, size - 4) items in order.
std::vector<PredictionItem> PredictionLines(std::span<const ExtremumItem> e);

// How many items have a TS within [min(x1, x2), max(x1, x2)] and a Price within band percent
// of the line through (x1, y1) and (x2, y2) at that TS; all bounds inclusive.
int64_t CountHits(std::span<const ExtremumItem> items, double x1, double y1, double x2, double y2,
                  float band);

// The prediction of one tracker whose whole list (oldest first) is `all`: the lines of its
// last 2 * count + 4 extremums (all of them for count 0), their hits counted against `all`
// with the band deviation / filterDeviation.
Prediction BuildPrediction(std::span<const ExtremumItem> all, float deviation, int64_t count,
                           float filterDeviation);

// The depth-0 prediction of one tracker, kept between calls: counting every line's hits again
// on each redraw costs the square of the extremums. A tracker only appends, so a new extremum
// brings one new line counted in full and one more test for each older line. Only settled
// extremums are kept: the newest one may still be taken back while its minute forms, so the
// lines and hits it adds are counted on each call. Any thread.
class PredictionCache {
 public:
  // Equals BuildPrediction(all, deviation, count, filterDeviation). The first `settled` items
  // of `all` must extend those of the previous call unless `generation` changed (the tracker
  // was reset); the items after them may differ from call to call.
  Prediction Get(std::span<const ExtremumItem> all, size_t settled, uint64_t generation,
                 float deviation, int64_t count, float filterDeviation);
  // The same with every item settled.
  Prediction Get(std::span<const ExtremumItem> all, uint64_t generation, float deviation,
                 int64_t count, float filterDeviation) {
    return Get(all, all.size(), generation, deviation, count, filterDeviation);
  }

 private:
  std::mutex mu_;
  uint64_t generation_ = 0;
  size_t covered_ = 0;  // settled extremums the lines and their hits take in
  float band_ = 0;
  std::vector<PredictionItem> lines_;  // depth 0
};

}  // namespace algo
