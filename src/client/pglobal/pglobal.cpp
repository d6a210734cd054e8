/*
 * Keeps the process-wide preferences in one object guarded by mu_: main window place, the
 * statistics panel's sort, period, type and filter, the chart window, display modes and the active
 * instrument. Load reads them from config/quilmon.conf, and they are written back to it. Save only
 * marks the record pending and arms a delayed timer; that timer or Flush then writes a copy under
 * writeMu_ through the background file writer. writeMu_ also covers Load, so reading and writing
 * the file never interleave, while timerMu_ guards only the timer. Callbacks hold weak pointers,
 * so a pending timer or write never keeps the object alive.
 */
#include "client/pglobal/pglobal.h"

#include <string>

#include "client/pglobal/pglobal_file.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/logger/logger.h"

namespace pglobal {

std::string String(StatTime t) {
  switch (t) {
    case StatTime15Min:
      return "15 Min";
    case StatTime1Hour:
      return "1 Hour";
    case StatTime4Hour:
      return "4 Hour";
    case StatTime1Day:
      return "1 Day";
  }
  // Reached only for a value outside the enumerators, for instance one read from a file.
  return "";
}

std::string String(StatType t) {
  switch (t) {
    case StatTypePercent:
      return "PERCENT";
    case StatTypeQuoteMin:
      return "QUOTE/MIN";
  }
  return "";
}

void Stat::nextFilter() {
  // Cycles 100000 → 50000 → 25000 → 100000; any other value restarts at 100000.
  if (Filter == 100000) {
    Filter = 50000;
  } else if (Filter == 50000) {
    Filter = 25000;
  } else {
    Filter = 100000;
  }
}

void Stat::nextTime() {
  // Steps by adding 1, which relies on consecutive enumerators; 1 Day and anything above it wrap
  // to 15 Min.
  Time = Time >= StatTime1Day ? StatTime15Min : static_cast<pglobal::StatTime>(Time + 1);
}

void Stat::nextType() {
  Type = Type >= StatTypeQuoteMin ? StatTypePercent : static_cast<pglobal::StatType>(Type + 1);
}

Active NewActive() {
  Active a;
  a.Stock = market::NewStock(kDefaultStock);
  a.filter = market::NewStock(kDefaultStock);
  a.startDataTS = 0;
  return a;
}

// Returns the object owned by a shared_ptr. Save and writeFile call weak_from_this, which gives an
// empty pointer for an object no shared_ptr owns, and their callbacks would then do nothing.
std::shared_ptr<PGlobal> NewPref(int64_t id, runtime::TimerService& timers) {
  return std::shared_ptr<PGlobal>(new PGlobal(id, timers));
}

PGlobal::PGlobal(int64_t id, runtime::TimerService& timers) : timers_(timers) {
  win_ = pglobal::Window{id, kDefaultWinX, kDefaultWinY, kDefaultWinW, kDefaultWinH};
  stat_ = pglobal::Stat{StatSortAZ, StatTime15Min, StatTypePercent, 100000};
  tf_.Timeframe = kDefaultTimeframe;
  tf_.TimeAuto = true;
  tf_.PriceAuto = true;
  // The chart starts centred on the current time, and Load keeps this time point.
  tf_.timePoint = ext::Timestamp();
  tf_.TimeRange = kDefaultTimeRange;
  mode_.Menu = true;
  mode_.CrossHair = true;
  act_ = NewActive();
}

PGlobal::~PGlobal() {
  // A change that Save marked but no write has taken yet is dropped here; calling Flush before
  // release writes it.
  std::lock_guard lk(timerMu_);
  if (saveTimer_) saveTimer_.Stop();
}

// ---- loading and saving ----

void PGlobal::Load() {
  // Taken first, so a delayed write cannot run between reading the file and applying it.
  std::lock_guard w(writeMu_);
  auto dir = files::GetExecutableDir();
  if (dir.err) {
    logger::Error(dir.err);
    return;
  }
  auto data = files::ReadFromFile(files::JoinPath(dir.value, "config", "quilmon.conf"));
  if (data.err) return;  // first start: no file yet
  auto rec = DecodeFile(data.value);
  if (rec.err) {
    logger::Error(rec.err);
    return;
  }
  FileRecord& f = rec.value;
  std::lock_guard lk(mu_);
  // Each section is applied only if the file has it; a missing one keeps the constructor's
  // defaults. A loaded window place counts as the user's own, so SetFirstWin leaves it alone.
  if (f.Win) {
    win_ = *f.Win;
    winSaved_ = true;
  }
  if (f.Stat) stat_ = *f.Stat;
  if (f.TF) {
    // The file holds no time point: the window stays centred where a new one is, on the time of
    // the start, so that no history is judged against a window about 1970.
    const int64_t timePoint = tf_.timePoint;
    tf_ = *f.TF;
    tf_.timePoint = timePoint;
    // A window without a width or a candle without a length would stall the chart.
    if (tf_.Timeframe <= 0) tf_.Timeframe = kDefaultTimeframe;
    if (tf_.TimeRange <= 0) tf_.TimeRange = kDefaultTimeRange;
    // Example: a stored width of 0 becomes 36 hours, and one above about a century becomes
    // kMaxTimeRange. A positive width below kMinTimeRange is kept.
    if (tf_.TimeRange > kMaxTimeRange) tf_.TimeRange = kMaxTimeRange;
  }
  if (f.Mode) mode_ = *f.Mode;
  if (f.Act) act_ = *f.Act;
}

void PGlobal::Save() {
  // Set before the timer is touched, so whichever of the timer callback or Flush next takes
  // writeMu_ also writes this change.
  pending_.store(true);
  std::lock_guard lk(timerMu_);
  if (saveTimer_) {
    // An existing timer is reset to kSaveDelayMs instead of a second timer being started.
    saveTimer_.Reset(kSaveDelayMs);
    return;
  }
  std::weak_ptr<PGlobal> weak = weak_from_this();
  saveTimer_ = timers_.After(kSaveDelayMs, [weak] {
    if (auto self = weak.lock()) self->internalSave();
  });
}

void PGlobal::Flush() {
  {
    std::lock_guard lk(timerMu_);
    if (saveTimer_) saveTimer_.Stop();
  }
  {
    std::lock_guard w(writeMu_);
    // exchange(false) lets only one of Flush and a timer that has already fired write a given
    // change.
    if (pending_.exchange(false)) writeFile();
  }
  files::FlushWrites();
}

void PGlobal::internalSave() {
  std::lock_guard w(writeMu_);
  if (pending_.exchange(false)) writeFile();
}

void PGlobal::writeFile() {
  auto dir = files::GetExecutableDir();
  if (dir.err) {
    logger::Error(dir.err);
    return;
  }
  // Called with writeMu_ held. All five sections are copied under mu_ and encoded after it is
  // released, so readers wait only for the copy, and the file always holds every section.
  FileRecord f;
  {
    std::lock_guard lk(mu_);
    f.Win = win_;
    f.Stat = stat_;
    f.TF = tf_;
    f.Mode = mode_;
    f.Act = act_;
  }
  auto bytes = EncodeFile(f);
  if (bytes.err) {
    logger::Error(bytes.err);
    return;
  }
  std::weak_ptr<PGlobal> weak = weak_from_this();
  files::WriteLater(files::JoinPath(dir.value, "config", "quilmon.conf"), std::move(bytes.value),
                    [weak](const ext::Error& err) {
                      // A refusal is logged by the writer, which tries again.
                      if (err) return;
                      // Counts only completed writes; a failed one returns above without counting.
                      if (auto self = weak.lock()) self->file_writes_.fetch_add(1);
                    });
}

// ---- accessors ----

std::tuple<int64_t, int64_t, int64_t, int64_t> PGlobal::WinXYWH() const {
  std::lock_guard lk(mu_);
  return {win_.X, win_.Y, win_.W, win_.H};
}

bool PGlobal::WinSaved() const {
  std::lock_guard lk(mu_);
  return winSaved_;
}

pglobal::StatSort PGlobal::StatSort() const {
  std::lock_guard lk(mu_);
  return stat_.Sort;
}

pglobal::StatTime PGlobal::StatTime() const {
  std::lock_guard lk(mu_);
  return stat_.Time;
}

pglobal::StatType PGlobal::StatType() const {
  std::lock_guard lk(mu_);
  return stat_.Type;
}

double PGlobal::StatFilter() const {
  std::lock_guard lk(mu_);
  return stat_.Filter;
}

int64_t PGlobal::Timeframe() const {
  std::lock_guard lk(mu_);
  return tf_.Timeframe;
}

bool PGlobal::TimeAuto() const {
  std::lock_guard lk(mu_);
  return tf_.TimeAuto;
}

bool PGlobal::PriceAuto() const {
  std::lock_guard lk(mu_);
  return tf_.PriceAuto;
}

int64_t PGlobal::TimeLeftI() const {
  std::lock_guard lk(mu_);
  return tf_.TimeLeftI();
}

int64_t PGlobal::TimeRightI() const {
  std::lock_guard lk(mu_);
  return tf_.TimeRightI();
}

// The saturated integer edge converted to double; values past 2^53 lose precision.
double PGlobal::TimeLeft() const { return static_cast<double>(TimeLeftI()); }

double PGlobal::TimeRight() const { return static_cast<double>(TimeRightI()); }

double PGlobal::PriceMin() const {
  std::lock_guard lk(mu_);
  return tf_.PriceMin();
}

double PGlobal::PriceMax() const {
  std::lock_guard lk(mu_);
  return tf_.PriceMax();
}

bool PGlobal::ModeMenu() const {
  std::lock_guard lk(mu_);
  return mode_.Menu;
}

bool PGlobal::ModeCrosshair() const {
  std::lock_guard lk(mu_);
  return mode_.CrossHair;
}

bool PGlobal::ModeSmart() const {
  std::lock_guard lk(mu_);
  return mode_.SmartCandle;
}

bool PGlobal::ModeQuote() const {
  std::lock_guard lk(mu_);
  return mode_.Quote;
}

bool PGlobal::ModeVolumeFilter() const {
  std::lock_guard lk(mu_);
  return mode_.VolumeFilter;
}

bool PGlobal::ModeRayLine() const {
  std::lock_guard lk(mu_);
  return mode_.RayLine;
}

bool PGlobal::ForecastOn() const {
  std::lock_guard lk(mu_);
  return mode_.ForecastOn;
}

bool PGlobal::ForecastSeriesMode() const {
  std::lock_guard lk(mu_);
  return mode_.ForecastSeriesMode;
}

bool PGlobal::ForecastOn2() const {
  std::lock_guard lk(mu_);
  return mode_.ForecastOn2;
}

bool PGlobal::ForecastSeriesMode2() const {
  std::lock_guard lk(mu_);
  return mode_.ForecastSeriesMode2;
}

std::tuple<bool, double, double> PGlobal::GetCrosshair() const {
  std::lock_guard lk(mu_);
  // The crosshair time is kept in whole ms and returned as a double.
  return {mode_.CrossHair, static_cast<double>(mode_.croosHairTime), mode_.crossHairPrice};
}

market::Stock PGlobal::Active() const {
  std::lock_guard lk(mu_);
  return act_.Stock;
}

market::Stock PGlobal::Filter() const {
  std::lock_guard lk(mu_);
  return act_.filter;
}

int64_t PGlobal::StartDataTS() const {
  std::lock_guard lk(mu_);
  return act_.startDataTS;
}

pglobal::Window PGlobal::GetWin() const {
  std::lock_guard lk(mu_);
  return win_;
}

pglobal::Stat PGlobal::GetStat() const {
  std::lock_guard lk(mu_);
  return stat_;
}

pglobal::TF PGlobal::GetTF() const {
  std::lock_guard lk(mu_);
  return tf_;
}

pglobal::Mode PGlobal::GetMode() const {
  std::lock_guard lk(mu_);
  return mode_;
}

pglobal::Active PGlobal::GetAct() const {
  std::lock_guard lk(mu_);
  return act_;
}

// ---- setters that save ----

void PGlobal::SetWinXY(int64_t x, int64_t y) {
  setAndSave([&] {
    win_.X = x;
    win_.Y = y;
    // Marks the place as chosen, so a later SetFirstWin leaves it alone.
    winSaved_ = true;
  });
}

void PGlobal::SetWinWH(int64_t w, int64_t h) {
  setAndSave([&] {
    win_.W = w;
    win_.H = h;
    winSaved_ = true;
  });
}

void PGlobal::SetStatSort(pglobal::StatSort s) {
  setAndSave([&] { stat_.Sort = s; });
}
void PGlobal::SetStatNextTime() {
  setAndSave([&] { stat_.nextTime(); });
}
void PGlobal::SetStatNextType() {
  setAndSave([&] { stat_.nextType(); });
}
void PGlobal::SetStatNextFilter() {
  setAndSave([&] { stat_.nextFilter(); });
}
void PGlobal::SetTimeframe(int64_t ms) {
  setAndSave([&] { tf_.Timeframe = ms; });
}
void PGlobal::SetTimeAuto(bool b) {
  setAndSave([&] { tf_.TimeAuto = b; });
}
void PGlobal::SetPriceAuto(bool b) {
  setAndSave([&] { tf_.PriceAuto = b; });
}
void PGlobal::SetModeMenu(bool b) {
  setAndSave([&] { mode_.Menu = b; });
}
void PGlobal::SetModeCrosshair(bool b) {
  setAndSave([&] { mode_.CrossHair = b; });
}
void PGlobal::SetModeSmart(bool b) {
  setAndSave([&] { mode_.SmartCandle = b; });
}
void PGlobal::SetModeQuote(bool b) {
  setAndSave([&] { mode_.Quote = b; });
}
void PGlobal::SetModeVolumeFilter(bool b) {
  setAndSave([&] { mode_.VolumeFilter = b; });
}
void PGlobal::SetModeRayLine(bool b) {
  setAndSave([&] { mode_.RayLine = b; });
}
void PGlobal::SetForecastOn(bool b) {
  setAndSave([&] { mode_.ForecastOn = b; });
}
void PGlobal::SetForecastSeriesMode(bool b) {
  setAndSave([&] { mode_.ForecastSeriesMode = b; });
}
void PGlobal::SetForecastOn2(bool b) {
  setAndSave([&] { mode_.ForecastOn2 = b; });
}
void PGlobal::SetForecastSeriesMode2(bool b) {
  setAndSave([&] { mode_.ForecastSeriesMode2 = b; });
}

void PGlobal::SetActive(const market::Stock& stock, int64_t dataStart) {
  setAndSave([&] {
    act_.Stock = stock;
    // Switching the stock also resets the filter to it, discarding texts set through SetFilterE,
    // SetFilterT and SetFilterQ.
    act_.filter = stock;
    act_.startDataTS = dataStart;
  });
}

void PGlobal::ChartToDefault() {
  setAndSave([&] { tf_.ToDefault(); });
}

void PGlobal::ScrollWheelChart(double x, double wheel) {
  // Read once before the change, so the zoom and the follow step use the same time.
  const int64_t now = ext::Timestamp();
  setAndSave([&] { tf_.ZoomTime(x, wheel, now); });
}

// ---- setters that do not save ----

void PGlobal::SetFirstWin(int64_t x, int64_t y, int64_t w, int64_t h) {
  // Not saved; a place loaded from the file or set by SetWinXY or SetWinWH takes precedence.
  std::lock_guard lk(mu_);
  // The user's own place wins.
  if (winSaved_) return;
  win_.X = x;
  win_.Y = y;
  win_.W = w;
  win_.H = h;
}

void PGlobal::SetFilterE(const std::string& text) {
  std::lock_guard lk(mu_);
  // Filter texts are not saved on their own; they reach the file with the next saving change,
  // since writeFile copies all of act_.
  act_.filter.E = text;
}

void PGlobal::SetFilterT(const std::string& text) {
  std::lock_guard lk(mu_);
  act_.filter.T = text;
}

void PGlobal::SetFilterQ(const std::string& text) {
  std::lock_guard lk(mu_);
  act_.filter.Q = text;
}

void PGlobal::SetCrosshair(double x, double y) {
  std::lock_guard lk(mu_);
  // x is truncated to whole ms.
  mode_.croosHairTime = ext::ToInt64(x);
  mode_.crossHairPrice = y;
}

void PGlobal::Shift(double dt, double dp) {
  std::lock_guard lk(mu_);
  // Panning and sliding do not save; the chart window reaches the file with the next saving
  // change.
  tf_.Shift(dt, dp);
}

void PGlobal::SlideChartLeft() {
  std::lock_guard lk(mu_);
  tf_.SlideLeft();
}

void PGlobal::SlideChartRight() {
  std::lock_guard lk(mu_);
  tf_.SlideRight();
}

void PGlobal::ResetTimePrice() {
  std::lock_guard lk(mu_);
  // Leaves PriceMin and PriceMax both at 0 until FitPrice runs.
  tf_.Reset(ext::Timestamp());
}

void PGlobal::SetPriceRangeFrom(double min, double max) {
  std::lock_guard lk(mu_);
  tf_.FitPrice(min, max);
}

void PGlobal::SetTimePointAuto() {
  const int64_t now = ext::Timestamp();
  std::lock_guard lk(mu_);
  tf_.FollowNow(now);
}

void PGlobal::ScrollWheelPrice(double y, double wheel) {
  std::lock_guard lk(mu_);
  tf_.ZoomPrice(y, wheel);
}

}  // namespace pglobal
