#pragma once
// The analysis runs' records, for tests that put a run into a state (working, queued, a switch
// counted) or feed the engine a history of their own.
#include <functional>
#include <utility>

#include "client/algo/algo.h"
#include "client/terminal/analysis.h"

namespace client {

struct AnalysisPeer {
  static algo::Algo& Engine(Analysis& a) { return *a.algo_; }
  static TuningJob& ImpulseTuning(Analysis& a) { return a.impulseTuning_; }
  static TuningJob& DeltaSearch(Analysis& a) { return a.deltaSearch_; }
  static AnalysisRuns& Runs(Analysis& a) { return a.runs_; }
  // Runs hold on the rebuild's thread just before the engine's writers' lock.
  static void HoldRebuild(Analysis& a, std::function<void()> hold) {
    a.beforeRebuildLock_ = std::move(hold);
  }
};

}  // namespace client
