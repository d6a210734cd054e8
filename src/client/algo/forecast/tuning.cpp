// The automatic tuning. Phase 1 scores every (depth, anchor) pair with reverse factor 0.5,
// phase 2 scores 39 reverse factors at the best pair.
//
// Why it is fast: an anchor's grid positions do not depend on the depth, so they are found
// once per anchor (jumping over the positions the walk only skips); and only grid positions
// are ever read, so each one's window grows by one minute per depth instead of rebuilding
// every position's window. The results are those of the plain walk, bit for bit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "client/algo/forecast/calc.h"
#include "client/algo/forecast/forecast.h"
#include "modules/ext/ext.h"
#include "modules/runtime/engine_claim.h"

namespace forecast {

namespace {

// Every anchor's grid positions with a growing window at each of them, split into chunks of
// anchors that one worker takes through a round of depths.
struct Phase1 {
  int64_t m0 = 0;                   // newest minute; anchor j is m0 - j
  std::vector<size_t> anchorFrom;   // entries of anchor j: [anchorFrom[j], anchorFrom[j + 1])
  std::vector<uint32_t> pos;        // position of each entry
  std::vector<float> cw;            // window's weighted price of each entry, as folded
  std::vector<calc::GridPoint> pt;  // each entry as a signal reads it
  std::vector<size_t> chunkFrom;    // anchors of chunk c: [chunkFrom[c], chunkFrom[c + 1])

  struct Best {
    double profit = 0;
    int64_t anchor = -1;  // index j, -1: nothing above 0
  };
  std::vector<Best> chunkBest;  // of the current round: [depth in round][chunk]
};

constexpr double kPhase1Reverse = 0.5;
// Depths per round. The workers meet once a round; one meeting per depth made a busy machine
// stall the whole tuning on any worker it had descheduled. A stop request is seen at the end
// of a round.
constexpr int64_t kDepthsPerRound = 16;

}  // namespace

int64_t Forecast::TuningCandlesNeeded() const {
  const Grid g = grid();
  const int64_t step = std::max<int64_t>(g.stepMin, 0);
  const int64_t depth = std::max<int64_t>(g.maxDepthMin, 0);  // the settings' depth + 1
  int64_t start = 0, series = 0;
  if (__builtin_add_overflow(step, depth, &start) || __builtin_add_overflow(start, 1, &start) ||
      __builtin_mul_overflow(step, 2, &series) || __builtin_add_overflow(series, 1, &series)) {
    return std::numeric_limits<int64_t>::max();
  }
  return std::max(start, series);
}

bool Forecast::AutoTuning(std::span<const market::Candle> candles, double fee,
                          runtime::WorkerPool& pool, runtime::Context ctx, TuningDone done) {
  const Grid g = grid();
  // A negative depth must not let a step beyond the candles through: the step bounds the
  // number of anchors.
  int64_t need = 0;
  if (__builtin_add_overflow(g.stepMin, std::max<int64_t>(g.maxDepthMin, 0), &need) ||
      need > static_cast<int64_t>(candles.size()) - 1) {
    return false;
  }
  auto claim = runtime::EngineClaim<Shared>::Take(st_);
  if (!claim) return false;
  auto soa =
      std::make_shared<const ForecastCandlesSoA>(reverseCandlesToForecastCandlesSoA(candles));
  if (soa->Size() == 0) return false;  // every candle empty: no newest minute
  return pool.Submit([claim, g, fee, soa, &pool, ctx, done = std::move(done)] {
    goFindBest(claim->shared(), g, fee, soa, pool, ctx, done);
  });
}

void Forecast::goFindBest(std::shared_ptr<Shared> st, Grid g, double fee,
                          std::shared_ptr<const ForecastCandlesSoA> soaPtr,
                          runtime::WorkerPool& pool, const runtime::Context& ctx,
                          const TuningDone& done) {
  const ForecastCandlesSoA& soa = *soaPtr;
  settings::ForecastPref best;
  best.StepMin = g.stepMin;
  best.DepthMin = 60;
  best.TS = 0;
  best.Reverse = kPhase1Reverse;
  double bestProfit = 0;
  st->progressBar.store(0);
  st->progressProfit.store(0);
  const double total = static_cast<double>(g.maxDepthMin) * static_cast<double>(g.stepMin) + 39;
  const int64_t s = g.stepTS / ext::kMinuteMs;
  const double stepTSF = static_cast<double>(g.stepTS);
  const bool nonIncreasing = calc::NonIncreasing(soa);

  // ---- phase 1
  Phase1 p;
  p.m0 = soa.Timestamps[0];
  // The start guarantees s < number of candles, so the anchor list is bounded.
  const size_t anchors = s >= 0 ? static_cast<size_t>(s) + 1 : 0;
  p.anchorFrom.reserve(anchors + 1);
  for (size_t j = 0; j < anchors; ++j) {
    p.anchorFrom.push_back(p.pos.size());
    calc::GridPositions(soa, nonIncreasing, p.m0 - static_cast<int64_t>(j), s, p.pos);
  }
  p.anchorFrom.push_back(p.pos.size());
  p.cw.resize(p.pos.size());
  p.pt.resize(p.pos.size());
  for (size_t e = 0; e < p.pos.size(); ++e) {
    p.cw[e] = soa.WeightPrices[p.pos[e]];
    p.pt[e] = calc::PointAt(soa, p.pos[e], p.cw[e], static_cast<double>(soa.Deltas[p.pos[e]]));
  }
  const size_t chunks = std::min<size_t>(anchors, static_cast<size_t>(pool.Size() + 1) * 8);
  for (size_t c = 0; c <= chunks; ++c)
    p.chunkFrom.push_back(c * anchors / std::max<size_t>(chunks, 1));
  p.chunkBest.resize(chunks * static_cast<size_t>(kDepthsPerRound));

  double progressDone = 0;
  const size_t n = soa.Size();
  for (int64_t d0 = 0; d0 < g.maxDepthMin; d0 += kDepthsPerRound) {
    const int64_t d1 = std::min(d0 + kDepthsPerRound, g.maxDepthMin);
    pool.ParallelFor(static_cast<int64_t>(chunks), ctx, [&](int64_t ci) {
      const size_t c = static_cast<size_t>(ci);
      const size_t e0 = p.anchorFrom[p.chunkFrom[c]];
      const size_t e1 = p.anchorFrom[p.chunkFrom[c + 1]];
      for (int64_t d = d0; d < d1; ++d) {
        // Windows of d minutes: step k = d - 1 is the one not yet applied (d = 0 and 1 both
        // use one-minute windows).
        if (d >= 2) {
          const size_t uk = static_cast<size_t>(d - 1);
          for (size_t e = e0; e < e1; ++e) {
            const size_t j = p.pos[e] + uk;
            if (j >= n) continue;
            calc::FoldStep(p.cw[e], p.pt[e].D, soa.WeightPrices[j], soa.Deltas[j]);
            p.pt[e].W = static_cast<double>(p.cw[e]);
          }
        }
        Phase1::Best b;
        for (size_t a = p.chunkFrom[c]; a < p.chunkFrom[c + 1]; ++a) {
          const size_t from = p.anchorFrom[a];
          const double profit = calc::ProfitOf(p.pt.data() + from, p.anchorFrom[a + 1] - from,
                                               kPhase1Reverse, stepTSF, fee);
          if (profit > b.profit) {
            b.profit = profit;
            b.anchor = static_cast<int64_t>(a);
          }
        }
        p.chunkBest[static_cast<size_t>(d - d0) * chunks + c] = b;
      }
    });
    if (ctx.Done()) return;  // shutting down: no result
    // Depth by depth, chunks in anchor order, strictly greater only: the first of equal
    // profits wins, as in one walk over depths, then anchors from the newest minute down.
    for (int64_t d = d0; d < d1; ++d) {
      for (size_t c = 0; c < chunks; ++c) {
        const Phase1::Best& b = p.chunkBest[static_cast<size_t>(d - d0) * chunks + c];
        if (b.anchor >= 0 && b.profit > bestProfit) {
          bestProfit = b.profit;
          best.TS = (p.m0 - b.anchor) * ext::kMinuteMs;
          best.DepthMin = d;
          st->progressProfit.store(bestProfit);
        }
      }
      progressDone += static_cast<double>(g.stepMin);
      st->progressBar.store(progressDone / (total / 100));
    }
    if (st->forceStop.load()) break;
  }

  // ---- phase 2: the reverse factor, at the best anchor and depth
  {
    std::vector<uint32_t> pos;
    calc::GridPositions(soa, nonIncreasing, best.TS / ext::kMinuteMs, s, pos);
    std::vector<calc::GridPoint> pts;
    for (uint32_t i : pos) {
      float cw = 0;
      double cd = 0;
      calc::FoldToDepth(soa, i, best.DepthMin, cw, cd);
      pts.push_back(calc::PointAt(soa, i, cw, cd));
    }
    for (double x = 0.05; x <= 2.0; x += 0.05) {
      const double profit = calc::ProfitOf(pts.data(), pts.size(), x, stepTSF, fee);
      if (profit > bestProfit) {
        bestProfit = profit;
        st->progressProfit.store(profit);
        best.Reverse = x;
      }
    }
  }
  if (ctx.Done()) return;

  best.StepStr = ext::IntToString(best.StepMin);
  best.DepthStr = ext::IntToString(best.DepthMin);
  if (done) done(best);
  st->EmptyCache();
}

}  // namespace forecast
