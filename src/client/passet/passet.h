#pragma once
// Preferences of the active instrument: both forecast engines, impulse detection, prediction
// lines, weight indicators, the user's lines and rulers and the smart-level zone. One record
// for the process (S()), reloaded on every instrument switch and written to
// config/<instrument>.conf by Save through the background writer.
//
// Threads: the main thread reads and edits it, the hub worker reloads it, the tuning workers
// store their results. Every accessor and setter takes mu_; readers get copies. Other code
// edits the sections through Edit, never through references kept across calls.
// Lock order: the candle store's mutex, then save_mu_, then mu_; nothing else is locked while
// mu_ is held.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/market/stock.h"
#include "modules/base/base.h"

namespace passet {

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
  passet::Cluster Cluster;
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

// Every section of the record (what the file holds).
struct Record {
  market::Stock Stock;
  ForecastPref Forecast;
  ForecastPref Forecast2;
  ImpulsePref Impulse;
  std::vector<LineDraw> LinesDraw;
  std::vector<RulerDraw> RulersDraw;
  passet::SmartLevelZone SmartLevelZone;
  passet::Prediction Prediction;
  WeightPref WPref;
  bool operator==(const Record&) const = default;
};

// Bounds of the steps.
inline constexpr int64_t kDeptchMax = 100;
inline constexpr int64_t kFilterCountMin = 2;
inline constexpr int64_t kFilterCountMax = 8;
inline constexpr float kFilterDeviationMin = 2;
inline constexpr float kFilterDeviationMax = 20;
inline constexpr int64_t kDeltaSearchMinMin = 1;
inline constexpr int64_t kDeltaSearchMinMax = 1440;
inline constexpr int64_t kDefaultStepMin = 1440;

// Bounds on what a file may hold, far above anything drawn by hand or computed: the overlays
// draw every entry on every frame, so a longer list or text is cut on load.
inline constexpr size_t kMaxTextChars = 256;   // each text: level names, input texts
inline constexpr size_t kMaxLines = 1000;      // LinesDraw
inline constexpr size_t kMaxRulers = 100;      // RulersDraw
inline constexpr size_t kMaxZoneItems = 1000;  // SmartLevelZone.ZoneItems
// Cluster items of all rulers together; a computed profile has at most 20 per ruler.
inline constexpr size_t kMaxClusterItems = 2000;

// The filter deviation the prediction engine works with: the stored one when it is a positive
// number, else the default.
float EffectiveFilterDeviation(float filterDeviation);

class PAsset {
 public:
  // The defaults of the first S().
  PAsset();
  PAsset(const PAsset&) = delete;
  PAsset& operator=(const PAsset&) = delete;

  // Switches to stock: every section is reset and then taken from config/<stock>.conf when
  // that file exists and decodes. An empty stock changes nothing.
  void Load(const market::Stock& stock);
  // Hands config/<Stock>.conf with the record as it is now to the background writer (nothing
  // for an empty or path-unsafe instrument); a later Load reads these contents.
  void Save();

  // ---- locked copies ----
  Record Snapshot() const;
  market::Stock GetStock() const;
  ForecastPref GetForecast() const;
  ForecastPref GetForecast2() const;
  void SetForecast(const ForecastPref& f);   // no save
  void SetForecast2(const ForecastPref& f);  // no save
  // The stored settings, or DefaultImpulse() while TFCount is 0.
  ImpulsePref GetImpulse() const;
  // Stores p marked as tuned; no save.
  void SetImpulse(const ImpulsePref& p);
  DmaPref Dma1() const;
  DmaPref Dma2() const;
  AbsorbPref Absorb() const;
  std::vector<LineDraw> GetLinesDraw() const;
  std::vector<RulerDraw> GetRulersDraw() const;
  passet::SmartLevelZone GetSmartLevelZone() const;
  passet::Prediction GetPrediction() const;

  // Runs fn(Record&) under the write lock and returns its result. fn must not call this
  // record's methods, take other locks or keep references past the call. No save.
  template <class F>
  decltype(auto) Edit(F&& fn) {
    std::unique_lock lk(mu_);
    return std::forward<F>(fn)(d_);
  }
  // Runs fn(const Record&) under the read lock; fn must return values, not references.
  template <class F>
  decltype(auto) View(F&& fn) const {
    std::shared_lock lk(mu_);
    return std::forward<F>(fn)(std::as_const(d_));
  }

  // ---- prediction accessors ----
  bool PredictionOn() const;
  int64_t PredictionDeptch() const;
  bool PredictionShowBack() const;
  bool PredictionFilterON() const;
  int64_t PredictionFilterCount() const;
  float PredictionFilterDeviation() const;
  PredictionIntersectionType PredictionIntersectionMode() const;
  bool PredictionIntersectionForce() const;
  std::vector<PredDev> PredictionDeviations() const;
  // "Deptch:All" for 0, else "Deptch:<n>".
  std::string PredictionDeptchName() const;
  // "OFF", "ON", "SHADOWS", or "" for another value.
  std::string PredictionIntersectionModeName() const;

  // ---- delta-search accessors ----
  bool DeltaSearch() const;
  bool DeltaSearchIsQuote() const;
  int64_t DeltaSearchMin() const;
  double DeltaSearchVal() const;

  // ---- setters; each saves unless noted ----
  void SetPredictionOn(bool b);
  void SetPredictionDeptchInc();
  void SetPredictionDeptchDec();
  // An index outside the list changes nothing (and saves nothing).
  void SwapPredictionDeviationsOn(int64_t i);
  void SwitchPredictionIntersectionMode();
  void SetPredictionIntersectionForce(bool b);
  void SetPredictionShowBackChange();
  void SetPredictionFilterONChange();
  void SetPredictionRealTimeChange();  // no save
  void SetPredictionFilterCountInc();
  void SetPredictionFilterCountDec();
  void SetPredictionFilterDeviationInc();
  void SetPredictionFilterDeviationDec();
  void SetDeltaSearchChange();
  void SetDeltaSearchIsQuoteChange();
  void SetDeltaSearchMinInc();
  void SetDeltaSearchMinDec();
  void SetDeltaSearchVal(double v);
  void SaveDma1(const DmaPref& d);
  void SaveDma2(const DmaPref& d);
  void SaveAbsorb(const AbsorbPref& a);

 private:
  // Defaults of a switch: like the constructor, but the impulse settings all zero.
  void reset();
  // Applies fn under the write lock, then saves.
  template <class F>
  void setAndSave(F&& fn) {
    {
      std::unique_lock lk(mu_);
      fn(d_);
    }
    Save();
  }

  mutable std::shared_mutex mu_;
  Record d_;
  // Orders whole-file reads and writes (Load, Save) so an older copy never lands last.
  std::mutex save_mu_;
};

// The one record of the process, built on the first call.
PAsset* S();

}  // namespace passet
