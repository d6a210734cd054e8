#pragma once
// The candle store of the active instrument: one slot per minute counted from the
// instrument's data start, filled by hub replies, live updates and the per-day cache files,
// and read slot by slot or aggregated to a time frame on the shared time grid.
//
// Every public operation takes the store's mutex for its whole run. The lists handed out
// are snapshots: never null, never changed afterwards, and valid for as long as the caller
// keeps them, whatever the store does meanwhile (new candles, an instrument switch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/ext/error.h"

namespace asset {

using CandleList = std::shared_ptr<const std::vector<market::Candle>>;

// The last aggregation of one kind, reused for the rest of the second it was made in.
struct CandleCache {
  int64_t TS = 0;         // the second it was computed in, ext::Module(now, 1000)
  int64_t Timeframe = 0;  // ms
  bool Smart = false;
  int64_t FromTS = 0;
  int64_t ToTS = 0;
  CandleList Candles;

  bool Check(int64_t ts, int64_t timeframe, bool smart, int64_t from, int64_t to) const {
    return TS == ts && Timeframe == timeframe && Smart == smart && FromTS == from && ToTS == to;
  }
};

class Asset {
 public:
  // Slots kept after the current minute when an instrument is set (31 days of minutes);
  // also the step by which a live candle past the last slot grows the list.
  static constexpr int64_t kSlotBlock = 44640;
  // A data start further back than this is taken as this far back: 30 years of minutes.
  static constexpr int64_t kMaxHistoryMinutes = 30LL * 525600;
  // A live candle later than this past the current minute is no live minute: the hub's clock
  // may run a little ahead of this machine's, not hours.
  static constexpr int64_t kLiveAheadMs = 5 * 60'000;
  // The most the hub's clock may differ from this machine's. Beyond kLiveAheadMs, minutes ahead
  // are taken only as the hub's own newest minutes show its clock (see HubClockSkew).
  static constexpr int64_t kClockSkewMs = 60 * 60'000;

  Asset() = default;
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  // Empties the store and sizes it for stock, whose first minute is dataStart (Unix ms), and
  // makes the cache folder. Both result caches are emptied. whileLocked runs last, still under
  // the store's mutex: the instrument switch loads the instrument's preferences there, so no
  // reader of the store sees the new instrument before its preferences.
  void SetNewAsset(const market::Stock& stock, int64_t dataStart,
                   const std::function<void()>& whileLocked = {});

  // Live candles for stock; dropped when the store now holds another instrument. Returns
  // whether the store was empty before (false when dropped). taken, when given, receives the
  // candles stored, in order, as stored (on their minute, an infinite price as NaN): what the
  // analysis engine may take of them.
  bool Update(const market::Stock& stock, std::span<const market::Candle> candles,
              std::vector<market::Candle>* taken = nullptr);

  // The day starting at day (00:00 UTC) of stock's history, from a hub reply to a request sent
  // at requestTS (Unix ms); only the reply's candles of that day are taken. A past day that was
  // already over when the request left is also written to the day cache. The store's start
  // moves only earlier, to the first candle taken. Dropped when the store now holds another
  // instrument. Returns whether the store was empty before (false when dropped).
  bool UpdateHistory(const market::Stock& stock, int64_t day,
                     std::span<const market::Candle> candles, bool dayStart, int64_t requestTS);

  // Loads the cached day of ts for stock. False when no readable day file exists, when the
  // instrument gets no file I/O, or when the store now holds another instrument.
  bool LoadFromCache(const market::Stock& stock, int64_t ts);

  // The hub has nothing for stock's day starting at day (00:00 UTC) while the store holds no
  // candle: the store's start moves back to that day (or to the data start, where that lies
  // later in it), as a cached day without trading moves it, so the back-fill goes on from
  // there. False when the store holds candles or another instrument, or the day has no slot.
  bool MarkDayWithoutData(const market::Stock& stock, int64_t day);

  bool IsEmpty() const;
  // The instrument the store holds.
  market::Stock GetStock() const;
  // Time of the start of the filled range; 0 and "empty candles" when there is none.
  ext::Result<int64_t> GetStartTS() const;
  int64_t GetCandlesCount() const;
  // A copy of the filled slots, oldest first (empty slots included).
  CandleList GetAllCandles() const;
  // The same slots as consecutive pieces of up to a day of minutes each; joined they equal
  // GetAllCandles. A piece is a snapshot like every list handed out, and is kept and handed
  // out again until one of its minutes is written or the filled range moves across it, so
  // after a history load only the pieces that changed are copied.
  std::vector<CandleList> GetAllCandleChunks() const;
  // The filled minutes between from and to aggregated to timeframe (ms), oldest first;
  // with smart, runs of equal delta sign are folded together. The last key is answered from
  // its result for the rest of the second; a few recent keys are kept beyond that and answered
  // without any folding while their minutes are unchanged, or with only the buckets from the
  // first written minute on folded again.
  CandleList GetCandles(int64_t timeframe, bool smart, int64_t from, int64_t to);
  // The newest-first twin of GetCandles.
  CandleList GetReversedCandles(int64_t timeframe, bool smart, int64_t from, int64_t to);
  // How far the hub's clock runs ahead of this machine's (negative: behind), in whole minutes
  // of ms, as its live minutes showed it: the newest minute of a reply moved on, and a local
  // minute later again by the same amount. 0 until they have. Kept across instrument switches.
  int64_t HubClockSkew() const;

 private:
  struct FreeDeleter {
    void operator()(market::Candle* p) const { std::free(p); }
  };
  struct Range {
    int64_t first = 0;
    int64_t last = -1;
  };

  bool filled() const;
  bool storeCandle(market::Candle c, bool mayGrow, int64_t now);
  void widen(int64_t index);
  bool grow();
  Range getIndex(int64_t from, int64_t to) const;
  void saveToCache(int64_t day, std::span<const market::Candle> candles);
  bool beforeFirstDay(int64_t day) const;
  void setStartFrom(int64_t ts);
  void logPastEnd(int64_t ts);
  CandleList aggregate(bool reversed, CandleCache& cache, int64_t timeframe, bool smart,
                       int64_t from, int64_t to);
  struct Kept;
  void refresh(Kept& k, Range r);
  bool inTime(int64_t openTs, int64_t now, int64_t& newest) const;
  void learnHubClock(std::span<const market::Candle> candles, int64_t now);

  mutable std::mutex mu_;
  market::Stock stock_;
  int64_t startDataTS_ = 0;
  int64_t startIndex_ = -1;
  int64_t endIndex_ = -1;
  int64_t startIndexTS_ = 0;
  int64_t endIndexTS_ = 0;
  // Zero-filled on allocation, so untouched minutes cost no memory.
  std::unique_ptr<market::Candle[], FreeDeleter> candles_;
  int64_t slotCount_ = 0;
  std::string assetCachePath_;
  bool fileIO_ = false;
  bool pastEndLogged_ = false;
  int64_t hubSkew_ = 0;
  // The last reply whose newest minute (within kClockSkewMs) moved on: that minute and the
  // local one it came in.
  int64_t seenHubMinute_ = std::numeric_limits<int64_t>::min();
  int64_t seenLocalMinute_ = 0;
  CandleCache candleCache_;
  CandleCache candleReversedCache_;
  // Recent aggregations by key, whatever their second. `dirtyFrom` is the lowest slot written
  // since the aggregation was made; `lows` holds the lowest slot of each bucket, as an offset
  // from the range's first slot.
  struct Kept {
    bool reversed = false;
    int64_t timeframe = 0;
    bool smart = false;
    int64_t from = 0;
    int64_t to = 0;
    Range range;
    int64_t dirtyFrom = 0;
    uint64_t used = 0;
    CandleList buckets;  // before smart folding, in walking order
    std::vector<uint32_t> lows;
    CandleList candles;  // the result handed out
  };
  static constexpr size_t kKeptPerOrder = 3;
  std::vector<Kept> kept_;
  uint64_t keptUse_ = 0;
  // Pieces of GetAllCandleChunks by slot block; a piece covers the block's slots within the
  // filled range it was made for. Cleared when a minute of its block is written.
  struct Chunk {
    int64_t first = 0;
    int64_t last = -1;
    CandleList list;
  };
  static constexpr int64_t kChunkSlots = 1440;
  mutable std::vector<Chunk> chunks_;
};

// A store with no instrument, no slots and an empty filled range.
std::unique_ptr<Asset> NewAsset();

}  // namespace asset
