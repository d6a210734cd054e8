// The weight series' switches: each changes the instrument's preferences, saves them, and
// recomputes the series where its values change.
#include "client/algo/algo.h"
#include "client/app/thread_check.h"
#include "client/client/client.h"
#include "client/passet/passet.h"

namespace client {

// Works on a copy of the series' preference, so the switch takes effect only through the Save
// call. The series is recomputed at the preference's depth only when ChangeOn returns false, and
// that happens before the save.
void Client::ToggleWeightSeries(WeightSeries s) {
  app::CheckMainThread("Client::ToggleWeightSeries");
  passet::PAsset& pa = *passet::S();
  weight::Weight& w = *algo->Weight;
  // A value of s that no case lists falls through the switch and changes nothing.
  switch (s) {
    case WeightSeries::Dma1: {
      passet::DmaPref d = pa.Dma1();
      if (!d.ChangeOn()) w.RecalcDma1(d.DepthMin);
      pa.SaveDma1(d);
      return;
    }
    case WeightSeries::Dma2: {
      passet::DmaPref d = pa.Dma2();
      if (!d.ChangeOn()) w.RecalcDma2(d.DepthMin);
      pa.SaveDma2(d);
      return;
    }
    case WeightSeries::Absorb: {
      passet::AbsorbPref a = pa.Absorb();
      if (!a.ChangeOn()) w.RecalcAbsorb(a.Depth);
      pa.SaveAbsorb(a);
      return;
    }
  }
}

// Only the levels' display flag changes, so no series is recomputed. The preference is copied,
// flipped and saved back.
void Client::ToggleWeightLevels(WeightSeries s) {
  app::CheckMainThread("Client::ToggleWeightLevels");
  passet::PAsset& pa = *passet::S();
  switch (s) {
    case WeightSeries::Dma1: {
      passet::DmaPref d = pa.Dma1();
      d.ChangeShowLevels();
      pa.SaveDma1(d);
      return;
    }
    case WeightSeries::Dma2: {
      passet::DmaPref d = pa.Dma2();
      d.ChangeShowLevels();
      pa.SaveDma2(d);
      return;
    }
    case WeightSeries::Absorb: {
      passet::AbsorbPref a = pa.Absorb();
      a.ChangeShowLevels();
      pa.SaveAbsorb(a);
      return;
    }
  }
}

// Same pattern as ToggleWeightLevels, for the crosshair flag.
void Client::ToggleWeightCrosshair(WeightSeries s) {
  app::CheckMainThread("Client::ToggleWeightCrosshair");
  passet::PAsset& pa = *passet::S();
  switch (s) {
    case WeightSeries::Dma1: {
      passet::DmaPref d = pa.Dma1();
      d.ChangeShowCrosshair();
      pa.SaveDma1(d);
      return;
    }
    case WeightSeries::Dma2: {
      passet::DmaPref d = pa.Dma2();
      d.ChangeShowCrosshair();
      pa.SaveDma2(d);
      return;
    }
    case WeightSeries::Absorb: {
      passet::AbsorbPref a = pa.Absorb();
      a.ChangeShowCrosshair();
      pa.SaveAbsorb(a);
      return;
    }
  }
}

// Unlike the series switch, this always recomputes the absorb series, passing the flipped quote
// flag, and does so before the preference is saved.
void Client::ToggleAbsorbQuote() {
  app::CheckMainThread("Client::ToggleAbsorbQuote");
  passet::PAsset& pa = *passet::S();
  passet::AbsorbPref a = pa.Absorb();
  a.ChangeIsQuote();
  algo->Weight->RecalcAbsorbIsQuote(a.IsQuote);
  pa.SaveAbsorb(a);
}

}  // namespace client
