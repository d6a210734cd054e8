// The weight series' switches: each changes the instrument's preferences, saves them, and
// recomputes the series where its values change.
#include "client/algo/algo.h"
#include "client/app/thread_check.h"
#include "client/passet/passet.h"
#include "client/terminal/analysis.h"

namespace client {

namespace {

// Applies change to the moving average's or the absorption's settings of the instrument and
// saves them; change returns the new settings' recomputation, if any, for the weight store.
template <class DmaChange, class AbsorbChange>
void EditWeight(passet::PAsset& pa, Analysis::WeightSeries s, DmaChange dmaChange,
                AbsorbChange absorbChange) {
  switch (s) {
    case Analysis::WeightSeries::Dma1: {
      passet::DmaPref d = pa.Dma1();
      dmaChange(d, false);
      pa.SaveDma1(d);
      return;
    }
    case Analysis::WeightSeries::Dma2: {
      passet::DmaPref d = pa.Dma2();
      dmaChange(d, true);
      pa.SaveDma2(d);
      return;
    }
    case Analysis::WeightSeries::Absorb: {
      passet::AbsorbPref a = pa.Absorb();
      absorbChange(a);
      pa.SaveAbsorb(a);
      return;
    }
  }
}

}  // namespace

void Analysis::ToggleWeightSeries(WeightSeries s) {
  app::CheckMainThread("Analysis::ToggleWeightSeries");
  weight::Weight& w = *algo_->Weight;
  EditWeight(
      w_.prefs, s,
      [&](passet::DmaPref& d, bool second) {
        if (d.ChangeOn()) return;
        w.RecalcDma(second ? 1 : 0, d.DepthMin);
      },
      [&](passet::AbsorbPref& a) {
        if (!a.ChangeOn()) w.RecalcAbsorb(a.Depth);
      });
}

void Analysis::ToggleWeightLevels(WeightSeries s) {
  app::CheckMainThread("Analysis::ToggleWeightLevels");
  EditWeight(
      w_.prefs, s, [](passet::DmaPref& d, bool) { d.ChangeShowLevels(); },
      [](passet::AbsorbPref& a) { a.ChangeShowLevels(); });
}

void Analysis::ToggleWeightCrosshair(WeightSeries s) {
  app::CheckMainThread("Analysis::ToggleWeightCrosshair");
  EditWeight(
      w_.prefs, s, [](passet::DmaPref& d, bool) { d.ChangeShowCrosshair(); },
      [](passet::AbsorbPref& a) { a.ChangeShowCrosshair(); });
}

void Analysis::ToggleAbsorbQuote() {
  app::CheckMainThread("Analysis::ToggleAbsorbQuote");
  weight::Weight& w = *algo_->Weight;
  EditWeight(
      w_.prefs, WeightSeries::Absorb, [](passet::DmaPref&, bool) {},
      [&](passet::AbsorbPref& a) {
        a.ChangeIsQuote();
        w.RecalcAbsorbIsQuote(a.IsQuote);
      });
}

}  // namespace client
