#pragma once
// Preferences of the active instrument: both forecast engines, impulse detection, prediction
// lines, weight indicators, the user's lines and rulers and the smart-level zone. One record
// per owner (the client), reloaded on every instrument switch and written to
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

#include "client/algo/settings/settings.h"
#include "core/market/stock.h"
#include "modules/base/base.h"

namespace passet {

// The sections are the engines' settings; the store names them as its own.
using settings::AbsorbPref;
using settings::Cluster;
using settings::ClusterItem;
using settings::DefaultImpulse;
using settings::DeltaSearchPref;
using settings::DmaPref;
using settings::EffectiveFilterDeviation;
using settings::ForecastPref;
using settings::ImpulsePref;
using settings::IntersectionOff;
using settings::IntersectionOn;
using settings::IntersectionShadows;
using settings::LineDraw;
using settings::NewDmaPref;
using settings::NewPrediction;
using settings::PredDev;
using settings::Prediction;
using settings::PredictionIntersectionType;
using settings::RulerDraw;
using settings::SmartLevelItem;
using settings::SmartLevelZone;
using settings::WeightPref;

// Every section of the record (what the file holds). Held is how the two sections that the
// file stores as references are held: in memory they are always there (Record); in a file
// either may be missing, and a missing one keeps the fresh defaults (FileRecord, passet_file.h).
template <template <class> class Held>
struct Sections {
  market::Stock Stock;
  ForecastPref Forecast;
  ForecastPref Forecast2;
  ImpulsePref Impulse;
  std::vector<LineDraw> LinesDraw;
  std::vector<RulerDraw> RulersDraw;
  passet::SmartLevelZone SmartLevelZone;
  Held<passet::Prediction> Prediction;
  Held<WeightPref> WPref;
  bool operator==(const Sections&) const = default;
};
template <class T>
using Present = T;
using Record = Sections<Present>;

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

class PAsset {
 public:
  // No instrument yet: the fresh sections, with the default impulse settings (a Load
  // resets the impulse section instead).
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
  // Runs fn(Record&) under the write lock and, when it returns true, saves the record as fn
  // left it before a Load can replace it: the change reaches the file of the instrument it was
  // made on, also when a switch follows at once. fn as for Edit. Returns fn's result.
  template <class F>
  bool EditAndSave(F&& fn) {
    std::lock_guard saving(save_mu_);
    Record snap;
    {
      std::unique_lock lk(mu_);
      if (!std::forward<F>(fn)(d_)) return false;
      snap = d_;
    }
    write(snap);
    return true;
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
  // Hands snap to the background writer as its instrument's file; save_mu_ is held.
  static void write(const Record& snap);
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

}  // namespace passet
