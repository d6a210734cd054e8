/*
 * Holds one instrument's preference record behind a reader-writer lock and stores it in a
 * per-instrument file under the executable's directory. Load reads and decodes the file, moves its
 * fields into a freshly reset record, renumbers lines and rulers, drops automatic rulers and cuts
 * everything to the bounds. When there is no usable file, the instrument gets defaults. Getters
 * copy a field out through View; setters change the record through Edit or setAndSave. save_mu_
 * makes Load and Save run one at a time.
 */
#include "client/passet/passet.h"

#include <cstddef>
#include <string_view>

#include "client/passet/passet_file.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/logger/logger.h"

namespace passet {

namespace {

// Settings read from a file: lines keep their order and are numbered 1, 2, 3 ...
template <class T>
void Renumber(std::vector<T>& items) {
  // IDs follow vector order and ignore whatever the file held, so three lines get 1, 2 and 3.
  int64_t id = 1;
  for (T& it : items) it.ID = id++;
}

// The input-field texts follow the numbers the engine uses.
ForecastPref NormalizeForecast(ForecastPref f) {
  // A zero step becomes the default before the text is built, so the field never shows "0".
  if (f.StepMin == 0) f.StepMin = kDefaultStepMin;
  f.StepStr = ext::IntToString(f.StepMin);
  f.DepthStr = ext::IntToString(f.DepthMin);
  return f;
}

// Cuts s to at most n characters (UTF-8, an invalid byte counting as one); true when it was
// longer.
bool CutText(std::string& s, size_t n) {
  // A byte length of n or less means n characters or fewer, so no decoding is needed. With n=2,
  // "aéb" (4 bytes) gives bytes = 1 + 2 = 3 and is cut to "aé".
  if (s.size() <= n) return false;
  size_t bytes = 0;
  for (size_t i = 0; i < n && bytes < s.size(); ++i) {
    bytes += ext::DecodeRune(std::string_view(s).substr(bytes)).size;
  }
  // Multi-byte text can exceed n bytes yet have n characters or fewer. For example, "éé" with n=3
  // reaches bytes = 4, so nothing is cut.
  if (bytes >= s.size()) return false;
  s.resize(bytes);
  s.shrink_to_fit();
  return true;
}

// Keeps the first n entries; true when there were more.
template <class T>
bool CutList(std::vector<T>& items, size_t n) {
  if (items.size() <= n) return false;
  // The erase keeps entries 0..n-1 in order.
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(n), items.end());
  items.shrink_to_fit();
  return true;
}

// Keeps the first entry of each fixed level, in file order: the engine follows those levels
// only, so any other entry would only be drawn as nothing, over and over.
bool KeepFixedLevels(std::vector<PredDev>& devs) {
  // The fixed levels come from a fresh prediction and are computed once.
  static const std::vector<PredDev> kFixed = NewPrediction().Deviations;
  std::vector<bool> seen(kFixed.size(), false);
  std::vector<PredDev> kept;
  // Each entry is matched to a fixed level by Deviation. The first match is kept; later duplicates
  // and entries with no fixed level are dropped. With fixed levels A and B, the entries A, C, A, B
  // keep A and B.
  for (const PredDev& d : devs) {
    for (size_t k = 0; k < kFixed.size(); ++k) {
      if (kFixed[k].Deviation != d.Deviation) continue;
      if (!seen[k]) kept.push_back(d);
      seen[k] = true;
      break;
    }
  }
  // kept is a subsequence of devs, so an equal size means nothing was dropped.
  if (kept.size() == devs.size()) return false;
  devs = std::move(kept);
  return true;
}

// Cuts what a file holds to the bounds; true when anything was cut.
bool ApplyBounds(Record& r) {
  bool cut = false;
  cut |= CutList(r.LinesDraw, kMaxLines);
  cut |= CutList(r.RulersDraw, kMaxRulers);
  // All rulers share one item budget in order. With a budget of 100, rulers of 60 and 70 items
  // keep 60 and 40. After each CutList a ruler holds no more than the budget, so the subtraction
  // cannot go below zero.
  size_t budget = kMaxClusterItems;
  for (RulerDraw& ruler : r.RulersDraw) {
    cut |= CutList(ruler.Cluster.Items, budget);
    budget -= ruler.Cluster.Items.size();
  }
  cut |= CutList(r.SmartLevelZone.ZoneItems, kMaxZoneItems);
  // Names are cut after the list, so only kept items are checked.
  for (SmartLevelItem& it : r.SmartLevelZone.ZoneItems) cut |= CutText(it.Name, kMaxTextChars);
  cut |= KeepFixedLevels(r.Prediction.Deviations);
  for (std::string* text :
       {&r.WPref.Dma1.DepthStr, &r.WPref.Dma2.DepthStr, &r.WPref.Absorb.DepthStr}) {
    cut |= CutText(*text, kMaxTextChars);
  }
  return cut;
}

std::string ConfPath(const std::string& dir, const market::Stock& stock) {
  // The path is <dir>/config/<stock>.conf.
  return files::JoinPath(dir, "config", stock.String() + ".conf");
}

}  // namespace

// ---- the record ----

PAsset::PAsset() {
  reset();
  // reset leaves Impulse at the record's default; the constructor sets DefaultImpulse on top.
  d_.Impulse = DefaultImpulse();
}

void PAsset::reset() {
  d_ = Record{};
  d_.Stock = market::NewStock("");
  // Besides the record defaults, the zone list is emptied and prediction and WPref take their New*
  // values.
  d_.SmartLevelZone.ZoneItems.clear();
  d_.Prediction = NewPrediction();
  d_.WPref = NewDmaPref();
}

void PAsset::Load(const market::Stock& stock) {
  // An empty instrument leaves the current record untouched.
  if (stock.IsEmpty()) return;
  // Held across the whole load, so a Save cannot run between reading the file and replacing the
  // record.
  std::lock_guard saving(save_mu_);
  // A fresh instrument's record reads as a loaded one would.
  auto switch_to_defaults = [&] {
    std::unique_lock lk(mu_);
    reset();
    d_.Stock = stock;
    d_.Forecast = NormalizeForecast(std::move(d_.Forecast));
    d_.Forecast2 = NormalizeForecast(std::move(d_.Forecast2));
  };
  // write() also refuses such names, so nothing is ever stored for them.
  if (!stock.SafeForPaths()) {
    switch_to_defaults();
    logger::Warn("instrument name not usable as a file name; its preferences are not stored");
    return;
  }
  auto dir = files::GetExecutableDir();
  if (dir.err) {
    switch_to_defaults();
    logger::Error(dir.err);
    return;
  }
  auto data = files::ReadFromFile(ConfPath(dir.value, stock));
  // Any read failure, not only a missing file, gives defaults without a log.
  if (data.err) {  // a new instrument has no file yet
    switch_to_defaults();
    return;
  }
  auto rec = DecodeFile(data.value);
  if (rec.err) {
    switch_to_defaults();
    logger::Error(rec.err);
    return;
  }
  FileRecord& f = rec.value;
  // The file is read and decoded before mu_ is taken, so readers are not held up by file I/O.
  std::unique_lock lk(mu_);
  reset();
  d_.Stock = stock;
  d_.Forecast = NormalizeForecast(std::move(f.Forecast));
  d_.Forecast2 = NormalizeForecast(std::move(f.Forecast2));
  d_.Impulse = f.Impulse;
  d_.LinesDraw = std::move(f.LinesDraw);
  Renumber(d_.LinesDraw);
  for (RulerDraw& r : f.RulersDraw) {
    // Rulers marked IsAuto are not kept.
    if (!r.IsAuto) d_.RulersDraw.push_back(std::move(r));
  }
  Renumber(d_.RulersDraw);
  d_.SmartLevelZone = std::move(f.SmartLevelZone);
  // A file without these sections keeps the defaults set by reset.
  if (f.Prediction) d_.Prediction = std::move(*f.Prediction);
  if (f.WPref) d_.WPref = std::move(*f.WPref);
  // Bounds drop entries from the end, so the renumbered IDs stay 1..n.
  if (ApplyBounds(d_)) {
    logger::Warn("preferences of", stock.String(), "hold more than is kept; the rest is dropped");
  }
}

void PAsset::Save() {
  std::lock_guard saving(save_mu_);
  // The snapshot is copied under the shared lock; encoding and writing happen without holding mu_.
  write(Snapshot());
}

void PAsset::write(const Record& snap) {
  // An empty or path-unsafe instrument is never written.
  if (snap.Stock.IsEmpty() || !snap.Stock.SafeForPaths()) return;
  auto dir = files::GetExecutableDir();
  if (dir.err) {
    logger::Error(dir.err);
    return;
  }
  auto bytes = EncodeFile(snap);
  if (bytes.err) {
    logger::Error(bytes.err);
    return;
  }
  // A refusal is logged by the writer, which keeps the contents and tries again.
  files::WriteLater(ConfPath(dir.value, snap.Stock), std::move(bytes.value));
}

// ---- locked copies ----

Record PAsset::Snapshot() const {
  std::shared_lock lk(mu_);
  return d_;
}

market::Stock PAsset::GetStock() const {
  return View([](const Record& r) { return r.Stock; });
}

ForecastPref PAsset::GetForecast() const {
  return View([](const Record& r) { return r.Forecast; });
}

ForecastPref PAsset::GetForecast2() const {
  return View([](const Record& r) { return r.Forecast2; });
}

void PAsset::SetForecast(const ForecastPref& f) {
  Edit([&](Record& r) { r.Forecast = f; });
}

void PAsset::SetForecast2(const ForecastPref& f) {
  Edit([&](Record& r) { r.Forecast2 = f; });
}

ImpulsePref PAsset::GetImpulse() const {
  return View(
      [](const Record& r) { return r.Impulse.TFCount == 0 ? DefaultImpulse() : r.Impulse; });
}

void PAsset::SetImpulse(const ImpulsePref& p) {
  Edit([&](Record& r) {
    r.Impulse = p;
    // Every set marks the impulse as tuned, whatever p held.
    r.Impulse.Tuned = true;
  });
}

DmaPref PAsset::Dma1() const {
  return View([](const Record& r) { return r.WPref.Dma1; });
}

DmaPref PAsset::Dma2() const {
  return View([](const Record& r) { return r.WPref.Dma2; });
}

AbsorbPref PAsset::Absorb() const {
  return View([](const Record& r) { return r.WPref.Absorb; });
}

std::vector<LineDraw> PAsset::GetLinesDraw() const {
  return View([](const Record& r) { return r.LinesDraw; });
}

std::vector<RulerDraw> PAsset::GetRulersDraw() const {
  return View([](const Record& r) { return r.RulersDraw; });
}

SmartLevelZone PAsset::GetSmartLevelZone() const {
  return View([](const Record& r) { return r.SmartLevelZone; });
}

Prediction PAsset::GetPrediction() const {
  return View([](const Record& r) { return r.Prediction; });
}

// ---- prediction accessors ----

bool PAsset::PredictionOn() const {
  return View([](const Record& r) { return r.Prediction.On; });
}

int64_t PAsset::PredictionDeptch() const {
  return View([](const Record& r) { return r.Prediction.Deptch; });
}

bool PAsset::PredictionShowBack() const {
  return View([](const Record& r) { return r.Prediction.ShowBack; });
}

bool PAsset::PredictionFilterON() const {
  return View([](const Record& r) { return r.Prediction.FilterOn; });
}

int64_t PAsset::PredictionFilterCount() const {
  return View([](const Record& r) { return r.Prediction.FilterCount; });
}

float PAsset::PredictionFilterDeviation() const {
  return View([](const Record& r) { return r.Prediction.FilterDeviation; });
}

PredictionIntersectionType PAsset::PredictionIntersectionMode() const {
  return View([](const Record& r) { return r.Prediction.IntersectionMode; });
}

bool PAsset::PredictionIntersectionForce() const {
  return View([](const Record& r) { return r.Prediction.IntersectionForce; });
}

std::vector<PredDev> PAsset::PredictionDeviations() const {
  return View([](const Record& r) { return r.Prediction.Deviations; });
}

std::string PAsset::PredictionDeptchName() const {
  const int64_t d = PredictionDeptch();
  // Depth 0 means all and is named "Deptch:All".
  return d == 0 ? std::string("Deptch:All") : "Deptch:" + ext::IntToString(d);
}

std::string PAsset::PredictionIntersectionModeName() const {
  switch (PredictionIntersectionMode()) {
    case IntersectionOff:
      return "OFF";
    case IntersectionOn:
      return "ON";
    case IntersectionShadows:
      return "SHADOWS";
  }
  // Reached only for a value outside the three modes.
  return "";
}

// ---- delta-search accessors ----

bool PAsset::DeltaSearch() const {
  return View([](const Record& r) { return r.WPref.DeltaSearch.On; });
}

bool PAsset::DeltaSearchIsQuote() const {
  return View([](const Record& r) { return r.WPref.DeltaSearch.IsQuote; });
}

int64_t PAsset::DeltaSearchMin() const {
  return View([](const Record& r) { return r.WPref.DeltaSearch.Min; });
}

double PAsset::DeltaSearchVal() const {
  return View([](const Record& r) { return r.WPref.DeltaSearch.Amount; });
}

// ---- setters ----
// Bounds are written as comparisons before the step, so values read from a file at the
// int64 limits cannot overflow.

void PAsset::SetPredictionOn(bool b) {
  setAndSave([&](Record& r) {
    r.Prediction.On = b;
    r.Prediction.IntersectionForce = true;
  });
}

void PAsset::SetPredictionDeptchInc() {
  setAndSave([](Record& r) {
    int64_t& d = r.Prediction.Deptch;
    // Inc and Dec step by 10 above 20 and by 1 below. Inc takes 20 to 30, 19 to 20, and anything
    // at or above kDeptchMax-10 to kDeptchMax.
    if (d >= 20) {
      d = d >= kDeptchMax - 10 ? kDeptchMax : d + 10;
    } else {
      d = d + 1;
    }
    r.Prediction.IntersectionForce = true;
  });
}

void PAsset::SetPredictionDeptchDec() {
  setAndSave([](Record& r) {
    int64_t& d = r.Prediction.Deptch;
    if (d > 20) {
      d = d - 10;
    } else {
      // Dec takes 30 to 20 and 20 to 19. Both 1 and 0 (All) become 1.
      d = d <= 1 ? 1 : d - 1;
    }
    r.Prediction.IntersectionForce = true;
  });
}

void PAsset::SwapPredictionDeviationsOn(int64_t i) {
  // Edit's result is the lambda's bool. An out-of-range index changes nothing and skips the save.
  const bool changed = Edit([&](Record& r) {
    auto& devs = r.Prediction.Deviations;
    if (i < 0 || static_cast<uint64_t>(i) >= devs.size()) return false;
    devs[static_cast<size_t>(i)].On = !devs[static_cast<size_t>(i)].On;
    r.Prediction.IntersectionForce = true;
    return true;
  });
  if (changed) Save();
}

void PAsset::SwitchPredictionIntersectionMode() {
  setAndSave([](Record& r) {
    // The mode cycles Off, On, Shadows, Off. Force is set only when entering On or Shadows.
    switch (r.Prediction.IntersectionMode) {
      case IntersectionOff:
        r.Prediction.IntersectionMode = IntersectionOn;
        r.Prediction.IntersectionForce = true;
        break;
      case IntersectionOn:
        r.Prediction.IntersectionMode = IntersectionShadows;
        r.Prediction.IntersectionForce = true;
        break;
      case IntersectionShadows:
        r.Prediction.IntersectionMode = IntersectionOff;
        break;
    }
  });
}

void PAsset::SetPredictionIntersectionForce(bool b) {
  setAndSave([&](Record& r) { r.Prediction.IntersectionForce = b; });
}

void PAsset::SetPredictionShowBackChange() {
  setAndSave([](Record& r) { r.Prediction.ShowBack = !r.Prediction.ShowBack; });
}

void PAsset::SetPredictionFilterONChange() {
  setAndSave([](Record& r) { r.Prediction.FilterOn = !r.Prediction.FilterOn; });
}

void PAsset::SetPredictionRealTimeChange() {
  // Only toggled, with no save here.
  Edit([](Record& r) { r.Prediction.RealTime = !r.Prediction.RealTime; });
}

void PAsset::SetPredictionFilterCountInc() {
  setAndSave([](Record& r) {
    int64_t& c = r.Prediction.FilterCount;
    // Clamps before adding: kFilterCountMax-1 and above both go to kFilterCountMax. Dec mirrors
    // this at kFilterCountMin.
    c = c >= kFilterCountMax - 1 ? kFilterCountMax : c + 1;
  });
}

void PAsset::SetPredictionFilterCountDec() {
  setAndSave([](Record& r) {
    int64_t& c = r.Prediction.FilterCount;
    c = c <= kFilterCountMin + 1 ? kFilterCountMin : c - 1;
  });
}

// The filter deviation steps from the value the engine uses, so one that is not a number
// (from a file) can be stepped back into range.
void PAsset::SetPredictionFilterDeviationInc() {
  setAndSave([](Record& r) {
    float& d = r.Prediction.FilterDeviation;
    d = EffectiveFilterDeviation(d) + 1.0f;
    // The stepped value is capped at kFilterDeviationMax; Dec floors it at kFilterDeviationMin.
    if (d > kFilterDeviationMax) d = kFilterDeviationMax;
  });
}

void PAsset::SetPredictionFilterDeviationDec() {
  setAndSave([](Record& r) {
    float& d = r.Prediction.FilterDeviation;
    d = EffectiveFilterDeviation(d) - 1.0f;
    if (d < kFilterDeviationMin) d = kFilterDeviationMin;
  });
}

void PAsset::SetDeltaSearchChange() {
  setAndSave([](Record& r) { r.WPref.DeltaSearch.On = !r.WPref.DeltaSearch.On; });
}

void PAsset::SetDeltaSearchIsQuoteChange() {
  setAndSave([](Record& r) { r.WPref.DeltaSearch.IsQuote = !r.WPref.DeltaSearch.IsQuote; });
}

void PAsset::SetDeltaSearchMinInc() {
  setAndSave([](Record& r) {
    int64_t& m = r.WPref.DeltaSearch.Min;
    // Clamps before adding, so the bound cannot be passed; Dec mirrors this at kDeltaSearchMinMin.
    m = m >= kDeltaSearchMinMax - 1 ? kDeltaSearchMinMax : m + 1;
  });
}

void PAsset::SetDeltaSearchMinDec() {
  setAndSave([](Record& r) {
    int64_t& m = r.WPref.DeltaSearch.Min;
    m = m <= kDeltaSearchMinMin + 1 ? kDeltaSearchMinMin : m - 1;
  });
}

void PAsset::SetDeltaSearchVal(double v) {
  setAndSave([&](Record& r) { r.WPref.DeltaSearch.Amount = v; });
}

void PAsset::SaveDma1(const DmaPref& d) {
  setAndSave([&](Record& r) { r.WPref.Dma1 = d; });
}

void PAsset::SaveDma2(const DmaPref& d) {
  setAndSave([&](Record& r) { r.WPref.Dma2 = d; });
}

void PAsset::SaveAbsorb(const AbsorbPref& a) {
  setAndSave([&](Record& r) { r.WPref.Absorb = a; });
}

}  // namespace passet
