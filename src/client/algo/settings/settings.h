#pragma once
// The settings the analysis engines take: both forecast engines, impulse detection, prediction
// lines, weight indicators, rulers and their clusters, the smart-level zone. Plain values with
// their defaults and steps; the preference store keeps them per instrument and writes them to
// its file, the engines only read them. Header only, so an engine links no file code.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "modules/base/base.h"
#include "modules/ext/ext.h"

namespace settings {

struct ForecastPref {
  int64_t StepMin = 0;   // minutes: step of the forecast grid
  int64_t DepthMin = 0;  // minutes: look-back depth
  int64_t TS = 0;        // ms: anchor time of the step grid
  double Reverse = 0;
  std::string StepStr;
  std::string DepthStr;

  // True when StepMin or TS is 0.
  bool IsEmpty() const;
  // The first grid time TS + k * StepMin minutes (k >= 0) not before the current minute;
  // 0 when TS is 0 or StepMin is not positive (or the time lies beyond the int64 range).
  int64_t NextForecasteTime() const;
  bool operator==(const ForecastPref&) const = default;
};

struct ImpulsePref {
  bool Tuned = false;
  int64_t TFCount = 0;  // impulse period in units
  bool Hour = false;    // unit is hours instead of minutes
  double WAP = 0;
  int64_t VC = 0;
  double VA = 0;
  int64_t DC = 0;
  double DA = 0;

  // Steps the period: 1..59 minutes, then 1..24 hours.
  void ChangeImpulseTFCount(bool up);
  // Minutes -> hours starts at 1 hour; hours -> minutes keeps the count.
  void ChangeImpulseHourMode();
  bool operator==(const ImpulsePref&) const = default;
};

struct LineDraw {
  int64_t ID = 0;
  base::Line Line;
  bool operator==(const LineDraw&) const = default;
};

struct ClusterItem {
  double PriceBegin = 0;
  double PriceEnd = 0;
  double Delta = 0;
  double DeltaQuote = 0;
  bool operator==(const ClusterItem&) const = default;
};

struct Cluster {
  bool DontUpdate = false;
  int64_t LastUpdateTS = 0;
  double SummDelta = 0;
  double SummDeltaQuote = 0;
  std::vector<ClusterItem> Items;
  bool operator==(const Cluster&) const = default;
};

struct RulerDraw {
  int64_t ID = 0;
  base::Line Line;
  settings::Cluster Cluster;
  double ClusterX = 0;
  bool IsAuto = false;

  // Minute floors of the two ends' times, smaller first.
  std::pair<int64_t, int64_t> GetLeftRightModuleTS() const;
  bool operator==(const RulerDraw&) const = default;
};

struct SmartLevelItem {
  bool Show = false;
  double MaxSmartDelta = 0;
  double MaxSmartVolume = 0;
  double SmartPrice = 0;
  int64_t SmartTS = 0;
  std::string Name;
  bool IsDash = false;
  float Segment = 0;
  float Gap = 0;
  bool operator==(const SmartLevelItem&) const = default;
};

struct SmartLevelZone {
  bool ON = false;
  int64_t LeftZoneI = 0;
  int64_t RightZoneI = 0;
  std::vector<SmartLevelItem> ZoneItems;
  bool operator==(const SmartLevelZone&) const = default;
};

enum PredictionIntersectionType : int64_t {
  IntersectionOff = 0,
  IntersectionOn = 1,
  IntersectionShadows = 2,
};

struct PredDev {
  float Deviation = 0;  // percent
  bool On = false;
  bool operator==(const PredDev&) const = default;
};

struct Prediction {
  bool On = false;
  int64_t Deptch = 0;  // 0 = all
  std::vector<PredDev> Deviations;
  PredictionIntersectionType IntersectionMode = IntersectionOff;
  bool IntersectionForce = false;
  bool ShowBack = false;
  bool FilterOn = false;
  bool RealTime = false;
  int64_t FilterCount = 0;
  float FilterDeviation = 0;
  bool operator==(const Prediction&) const = default;
};

struct DmaPref {
  bool On = false;
  bool ShowLevels = false;
  bool ShowCrosshair = false;
  int64_t DepthMin = 0;
  std::string DepthStr;

  // Toggles On and returns its previous value.
  bool ChangeOn();
  void ChangeShowLevels();
  void ChangeShowCrosshair();
  bool operator==(const DmaPref&) const = default;
};

struct AbsorbPref {
  bool On = false;
  bool IsQuote = false;
  bool ShowLevels = false;
  bool ShowCrosshair = false;
  double Depth = 0;
  std::string DepthStr;

  // Toggles On and returns its previous value.
  bool ChangeOn();
  void ChangeIsQuote();
  void ChangeShowLevels();
  void ChangeShowCrosshair();
  bool operator==(const AbsorbPref&) const = default;
};

struct DeltaSearchPref {
  bool On = false;
  bool IsQuote = false;
  int64_t Min = 0;
  double Amount = 0;
  bool operator==(const DeltaSearchPref&) const = default;
};

struct WeightPref {
  DmaPref Dma1;
  DmaPref Dma2;
  AbsorbPref Absorb;
  DeltaSearchPref DeltaSearch;
  bool operator==(const WeightPref&) const = default;
};

Prediction NewPrediction();
WeightPref NewDmaPref();
// Impulse settings used while none are stored (TFCount 0).
ImpulsePref DefaultImpulse();

// The filter deviation the prediction engine works with: the stored one when it is a positive
// number, else the default.
float EffectiveFilterDeviation(float filterDeviation);

// ---- definitions ----

namespace detail {
__extension__ typedef __int128 Int128;
}  // namespace detail

inline bool ForecastPref::IsEmpty() const { return StepMin == 0 || TS == 0; }

inline int64_t ForecastPref::NextForecasteTime() const {
  if (TS == 0 || StepMin <= 0) return 0;
  const int64_t now = ext::Module(ext::Timestamp(), ext::kMinuteMs);
  if (TS >= now) return TS;
  // Closed form of "step forward until not in the past"; wide arithmetic because both the
  // anchor and the step come from a file.
  const detail::Int128 step = static_cast<detail::Int128>(StepMin) * ext::kMinuteMs;
  const detail::Int128 behind = static_cast<detail::Int128>(now) - TS;
  const detail::Int128 k = (behind + step - 1) / step;
  const detail::Int128 next = TS + k * step;
  if (next > std::numeric_limits<int64_t>::max()) return 0;
  return static_cast<int64_t>(next);
}

inline void ImpulsePref::ChangeImpulseTFCount(bool up) {
  if (up) {
    if (Hour) {
      TFCount = TFCount >= 24 ? 24 : TFCount + 1;
    } else if (TFCount >= 59) {
      TFCount = 1;
      Hour = true;
    } else {
      TFCount = TFCount + 1;
    }
    return;
  }
  if (TFCount > 1) {
    TFCount = TFCount - 1;
  } else if (Hour) {
    TFCount = 59;
    Hour = false;
  } else {
    TFCount = 1;
  }
}

inline void ImpulsePref::ChangeImpulseHourMode() {
  if (!Hour) TFCount = 1;
  Hour = !Hour;
}

inline std::pair<int64_t, int64_t> RulerDraw::GetLeftRightModuleTS() const {
  const int64_t a = ext::Module(ext::ToInt64(Line.Origin.X), ext::kMinuteMs);
  const int64_t b = ext::Module(ext::ToInt64(Line.Target.X), ext::kMinuteMs);
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

inline bool DmaPref::ChangeOn() {
  const bool was = On;
  On = !On;
  return was;
}
inline void DmaPref::ChangeShowLevels() { ShowLevels = !ShowLevels; }
inline void DmaPref::ChangeShowCrosshair() { ShowCrosshair = !ShowCrosshair; }

inline bool AbsorbPref::ChangeOn() {
  const bool was = On;
  On = !On;
  return was;
}
inline void AbsorbPref::ChangeIsQuote() { IsQuote = !IsQuote; }
inline void AbsorbPref::ChangeShowLevels() { ShowLevels = !ShowLevels; }
inline void AbsorbPref::ChangeShowCrosshair() { ShowCrosshair = !ShowCrosshair; }

inline Prediction NewPrediction() {
  Prediction p;
  p.On = false;
  p.Deptch = 1;
  for (float d : {0.5f, 1.f,  2.f,  3.f,  4.f,  5.f,  6.f,  7.f,  8.f,  9.f,  10.f, 11.f,
                  12.f, 13.f, 14.f, 15.f, 16.f, 17.f, 18.f, 19.f, 20.f, 25.f, 30.f}) {
    p.Deviations.push_back(PredDev{d, false});
  }
  p.IntersectionMode = IntersectionOff;
  p.FilterCount = 3;
  p.FilterDeviation = 10;
  return p;
}

inline WeightPref NewDmaPref() {
  WeightPref w;
  w.Dma1.DepthMin = 1440;
  w.Dma1.DepthStr = "1D";
  w.Dma2.DepthMin = 10080;
  w.Dma2.DepthStr = "1W";
  w.Absorb.Depth = 100;
  w.Absorb.DepthStr = "100";
  w.DeltaSearch.Min = 1;
  w.DeltaSearch.Amount = 1.0;
  return w;
}

inline float EffectiveFilterDeviation(float filterDeviation) {
  if (std::isfinite(filterDeviation) && filterDeviation > 0) return filterDeviation;
  static const float kDefault = NewPrediction().FilterDeviation;
  return kDefault;
}

inline ImpulsePref DefaultImpulse() {
  ImpulsePref p;
  p.Tuned = false;
  p.TFCount = 1;
  p.Hour = false;
  p.WAP = 0.3;
  p.VC = 20;
  p.VA = 2.0;
  p.DC = 5;
  p.DA = 2.0;
  return p;
}

}  // namespace settings
