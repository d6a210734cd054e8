#pragma once
// Preferences that do not depend on the instrument: saved window geometry, the menu's
// statistics settings, the time frame with the visible chart window, the view mode flags and
// the active instrument. Kept in config/quilmon.conf, written by a debounced background save.
//
// Threads: the main thread (drawing, events, menu), the hub worker (instrument switch,
// history replies) and the save timer's task all use one record, so every accessor and
// setter takes mu_ for a moment and accessors return copies. mu_ is a leaf lock: nothing else
// is locked while it is held, so callers may hold the client's or the store's locks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "client/pglobal/chart_window.h"
#include "core/market/stock.h"
#include "modules/ext/ext.h"
#include "modules/runtime/timer_service.h"

namespace pglobal {

// The main window's saved geometry in screen units.
struct Window {
  int64_t ID = 0;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  bool operator==(const Window&) const = default;
};

// Sort order of the menu's instrument list.
enum StatSort : uint32_t {
  StatSortAZ = 0,
  StatSortPercent = 1,
  StatSortLiquid = 2,
  StatSortDeltaM = 3,
};

// Window of the instrument statistics.
enum StatTime : uint32_t {
  StatTime15Min = 0,
  StatTime1Hour = 1,
  StatTime4Hour = 2,
  StatTime1Day = 3,
};

// What the statistics column shows.
enum StatType : uint32_t {
  StatTypePercent = 0,
  StatTypeQuoteMin = 1,
};

// "15 Min", "1 Hour", "4 Hour", "1 Day"; "" for any other value.
std::string String(StatTime t);
// "PERCENT", "QUOTE/MIN"; "" for any other value.
std::string String(StatType t);

struct Stat {
  pglobal::StatSort Sort = StatSortAZ;
  pglobal::StatTime Time = StatTime15Min;
  pglobal::StatType Type = StatTypePercent;
  double Filter = 0;  // quote-flow threshold of the alert colouring

  // 100000 -> 50000 -> 25000 -> 100000; any other value -> 100000.
  void nextFilter();
  // 0 -> 1 -> 2 -> 3 -> 0 (any value from 3 on goes back to 0).
  void nextTime();
  // 0 -> 1 -> 0 (any value from 1 on goes back to 0).
  void nextType();
  bool operator==(const Stat&) const = default;
};

struct Mode {
  bool Menu = false;
  bool CrossHair = false;
  int64_t croosHairTime = 0;
  double crossHairPrice = 0;
  bool SmartCandle = false;
  bool Quote = false;
  bool VolumeFilter = false;
  bool RayLine = false;
  bool ForecastOn = false;
  bool ForecastSeriesMode = false;
  bool ForecastOn2 = false;
  bool ForecastSeriesMode2 = false;
  bool operator==(const Mode&) const = default;
};

struct Active {
  market::Stock Stock;
  market::Stock filter;  // the menu's instrument-list filter
  int64_t startDataTS = 0;
  bool operator==(const Active&) const = default;
};

// The default active instrument.
Active NewActive();

// Built-in values (the chart window's are in chart_window.h).
inline constexpr int64_t kSaveDelayMs = 2000;
inline constexpr const char* kDefaultStock = "INDEXCME_SP_BTC_USD";
// The main window's place at a first start, from the primary screen's corner, and its size.
inline constexpr int64_t kDefaultWinX = 64, kDefaultWinY = 64;
inline constexpr int64_t kDefaultWinW = 1200, kDefaultWinH = 675;

class PGlobal;

// The defaults; saves go through timers (the process-wide service unless a test gives one).
std::shared_ptr<PGlobal> NewPref(int64_t id, runtime::TimerService& timers = runtime::Timers());

class PGlobal : public std::enable_shared_from_this<PGlobal> {
 public:
  PGlobal(const PGlobal&) = delete;
  PGlobal& operator=(const PGlobal&) = delete;
  ~PGlobal();

  // Reads config/quilmon.conf; each section the file holds replaces the default whole, but for
  // the window's time point, which the file does not hold: it stays on the time of the start.
  void Load();
  // (Re)arms the 2-second save timer: a burst of changes writes the file once.
  void Save();
  // Writes a pending save at once and waits for every write handed to the background writer
  // (for shutdown), so a change made just before exit stays.
  void Flush();

  // ---- accessors (copies) ----
  // The window's place and size in screen units.
  std::tuple<int64_t, int64_t, int64_t, int64_t> WinXYWH() const;
  // Whether those came from the file or from the user since: false at a first start, when they
  // are the built-in ones.
  bool WinSaved() const;
  pglobal::StatSort StatSort() const;
  pglobal::StatTime StatTime() const;
  pglobal::StatType StatType() const;
  double StatFilter() const;
  int64_t Timeframe() const;
  bool TimeAuto() const;
  bool PriceAuto() const;
  int64_t TimeLeftI() const;
  int64_t TimeRightI() const;
  double TimeLeft() const;
  double TimeRight() const;
  double PriceMin() const;
  double PriceMax() const;
  bool ModeMenu() const;
  bool ModeCrosshair() const;
  bool ModeSmart() const;
  bool ModeQuote() const;
  bool ModeVolumeFilter() const;
  bool ModeRayLine() const;
  bool ForecastOn() const;
  bool ForecastSeriesMode() const;
  bool ForecastOn2() const;
  bool ForecastSeriesMode2() const;
  // CrossHair, its time and its price.
  std::tuple<bool, double, double> GetCrosshair() const;
  market::Stock Active() const;
  market::Stock Filter() const;
  int64_t StartDataTS() const;

  // Whole sections, for readers that need several fields of one moment.
  pglobal::Window GetWin() const;
  pglobal::Stat GetStat() const;
  pglobal::TF GetTF() const;
  pglobal::Mode GetMode() const;
  pglobal::Active GetAct() const;

  // ---- setters that save ----
  void SetWinXY(int64_t x, int64_t y);
  void SetWinWH(int64_t w, int64_t h);
  void SetStatSort(pglobal::StatSort s);
  void SetStatNextTime();
  void SetStatNextType();
  void SetStatNextFilter();
  void SetTimeframe(int64_t ms);
  void SetTimeAuto(bool b);
  void SetPriceAuto(bool b);
  void SetModeMenu(bool b);
  void SetModeCrosshair(bool b);
  void SetModeSmart(bool b);
  void SetModeQuote(bool b);
  void SetModeVolumeFilter(bool b);
  void SetModeRayLine(bool b);
  void SetForecastOn(bool b);
  void SetForecastSeriesMode(bool b);
  void SetForecastOn2(bool b);
  void SetForecastSeriesMode2(bool b);
  void SetActive(const market::Stock& stock, int64_t dataStart);
  void ChartToDefault();
  // Zooms the time window about time x by 1 + 0.1 * wheel.
  void ScrollWheelChart(double x, double wheel);

  // ---- setters that do not save ----
  // Where a first start opened the window, in place of the built-in place: what the next save
  // stores unless the user moves or resizes the window first.
  void SetFirstWin(int64_t x, int64_t y, int64_t w, int64_t h);
  void SetFilterE(const std::string& text);
  void SetFilterT(const std::string& text);
  void SetFilterQ(const std::string& text);
  void SetCrosshair(double x, double y);
  void Shift(double dt, double dp);
  void SlideChartLeft();
  void SlideChartRight();
  void ResetTimePrice();
  void SetPriceRangeFrom(double min, double max);
  void SetTimePointAuto();
  // Zooms the price window about price y by 1 + 0.1 * wheel.
  void ScrollWheelPrice(double y, double wheel);

  // Number of times the file was written (for tests of the debounce; a write handed to the
  // background writer counts once it is done).
  uint64_t FileWrites() const { return file_writes_.load(); }

 private:
  friend std::shared_ptr<PGlobal> NewPref(int64_t, runtime::TimerService&);
  PGlobal(int64_t id, runtime::TimerService& timers);

  // Runs on the timer's task.
  void internalSave();
  // Encodes a copy of the sections and hands it to the background writer; writeMu_ held by
  // the caller.
  void writeFile();
  // Runs fn under mu_, then saves.
  template <class F>
  void setAndSave(F&& fn) {
    {
      std::lock_guard lk(mu_);
      fn();
    }
    Save();
  }

  // Sections; guarded by mu_.
  mutable std::mutex mu_;
  pglobal::Window win_;
  bool winSaved_ = false;
  pglobal::Stat stat_;
  pglobal::TF tf_;
  pglobal::Mode mode_;
  pglobal::Active act_;

  // The pending save. Lock order: writeMu_ before mu_; timerMu_ is taken alone.
  runtime::TimerService& timers_;
  std::mutex timerMu_;
  runtime::Timer saveTimer_;
  std::mutex writeMu_;
  std::atomic<bool> pending_{false};
  std::atomic<uint64_t> file_writes_{0};
};

}  // namespace pglobal
