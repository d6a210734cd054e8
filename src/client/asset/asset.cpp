#include "client/asset/asset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"

namespace asset {

using market::Candle;

namespace {

// Slots are raw zeroed memory (calloc/realloc): a zero-filled Candle is the empty candle.
static_assert(std::is_trivially_copyable_v<Candle> && std::is_trivially_destructible_v<Candle>);

constexpr int64_t kAnchor = ext::kGridAnchorMs;

// Times from the hub, the files and the view are cut to this before any arithmetic, so that
// differences and sums of two of them never overflow. Nothing this far from 1970 (about 73
// million years) can map to a slot.
constexpr int64_t kTimeLimit = int64_t{1} << 61;

int64_t ClampTime(int64_t t) { return std::clamp(t, -kTimeLimit, kTimeLimit); }

// Just past the latest minute a candle may have now. A minute stored hours ahead would stay the
// newest one and hold the engine's live minutes back until the clock reaches it.
int64_t MinutesEnd(int64_t now) {
  return ext::Module(ClampTime(now), ext::kMinuteMs) + Asset::kLiveAheadMs + ext::kMinuteMs;
}

bool TimeInRange(int64_t t) { return t >= -kTimeLimit && t <= kTimeLimit; }

constexpr int64_t kNoMinute = std::numeric_limits<int64_t>::min();

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

const CandleList& EmptyList() {
  static const CandleList empty = std::make_shared<const std::vector<Candle>>();
  return empty;
}

// Whether a bucket's delta and the run holder's fall on the same side (0 counts as positive).
// Spelled out so that a NaN delta joins neither side.
bool SameSide(float h, float d) { return (h >= 0.0f && d >= 0.0f) || (h < 0.0f && d < 0.0f); }

template <bool kReverse>
void Fold(Candle& into, const Candle& c) {
  if constexpr (kReverse) {
    into.MergeReverse(c);
  } else {
    into.Merge(c);
  }
}

// The smart runs of a finished bucket list, folded in place.
template <bool kReverse>
void SmartInPlace(std::vector<Candle>& list) {
  if (list.empty()) return;
  size_t w = 0;
  Candle holder = list[0];
  for (size_t r = 1; r < list.size(); ++r) {
    if (SameSide(holder.Delta32(), list[r].Delta32())) {
      Fold<kReverse>(holder, list[r]);
    } else {
      list[w++] = holder;
      holder = list[r];
    }
  }
  list[w++] = holder;
  list.resize(w);
}

// Buckets are [k, k + tf) at or after the grid's anchor and (k - tf, k] before it (the
// division truncates toward zero), so the anchor's own bucket is 2 tf - 1 wide.
int64_t BucketEnd(int64_t key, int64_t tf) {  // first time past the bucket
  return key >= kAnchor ? SatAdd(key, tf) : key + 1;
}
int64_t BucketStart(int64_t key, int64_t tf) {  // first time of the bucket
  return key > kAnchor ? key : SatAdd(key, -tf) + 1;
}

// Buckets in walking order, each with its lowest slot as an offset from the range's first.
struct Built {
  std::vector<Candle> buckets;
  std::vector<uint32_t> lows;
};

// Walks the slots lo..hi (bounds checked by the caller) one at a time, oldest first or newest
// first, folding them into buckets of ext::Module(OpenTs, tf). Slot times only grow with the
// index, so instead of dividing for every slot the walker keeps the edge of the open bucket
// and divides only when a candle lies past the next bucket.
template <bool kReverse>
class Walker {
 public:
  Walker(const Candle* slots, int64_t lo, int64_t hi, int64_t tf, int64_t base, Built& out)
      : slots_(slots),
        i_(kReverse ? hi : lo),
        end_(kReverse ? lo - 1 : hi + 1),
        tf_(tf),
        base_(base),
        out_(&out) {}

  bool Done() const { return i_ == end_; }

  void Step() {
    const int64_t at = i_;
    const Candle& c = slots_[at];
    i_ += kReverse ? -1 : 1;
    if (c.IsEmpty()) return;
    if (!open_) {
      open_ = true;
      Open(c, ext::Module(c.OpenTs, tf_), at);
      return;
    }
    if (kReverse ? c.OpenTs >= edge_ : c.OpenTs < edge_) {
      Fold<kReverse>(bucket_, c);
      if constexpr (kReverse) low_ = at;
      return;
    }
    int64_t key;
    if constexpr (kReverse) {
      key = (key_ > kAnchor && c.OpenTs >= SatAdd(key_, -tf_)) ? key_ - tf_
                                                               : ext::Module(c.OpenTs, tf_);
    } else {
      key = (key_ >= kAnchor && c.OpenTs < SatAdd(edge_, tf_)) ? edge_ : ext::Module(c.OpenTs, tf_);
    }
    Push();
    Open(c, key, at);
  }

  void Finish() {
    if (open_) Push();
  }

 private:
  void Open(const Candle& c, int64_t key, int64_t at) {
    bucket_ = c;
    key_ = key;
    low_ = at;
    edge_ = kReverse ? BucketStart(key, tf_) : BucketEnd(key, tf_);
  }
  void Push() {
    out_->buckets.push_back(bucket_);
    out_->lows.push_back(static_cast<uint32_t>(low_ - base_));
  }

  const Candle* slots_;
  int64_t i_;
  int64_t end_;
  int64_t tf_;
  int64_t base_;
  Built* out_;
  bool open_ = false;
  Candle bucket_;
  int64_t key_ = 0;
  int64_t low_ = 0;
  int64_t edge_ = 0;
};

// Folding one bucket is a chain of dependent float operations (a division per minute in the
// weighted price). For buckets of two minutes or more the range is cut into lanes at bucket
// edges and the lanes are walked side by side, so that their chains overlap (measured: 15
// minutes over 180 days 2.7 -> 2.3 ms). Each bucket is still folded alone and in order.
constexpr int64_t kLanes = 4;
constexpr int64_t kLaneMinSlots = 2048;
constexpr int64_t kLaneMinTimeframe = 2 * ext::kMinuteMs;

// The first filled slot at or after p that opens a bucket no slot before it shares.
int64_t BucketEdgeAfter(const Candle* slots, int64_t p, int64_t last, int64_t tf) {
  while (p <= last && slots[p].IsEmpty()) ++p;
  if (p > last) return last + 1;
  const int64_t end = BucketEnd(ext::Module(slots[p].OpenTs, tf), tf);
  while (p <= last && (slots[p].IsEmpty() || slots[p].OpenTs < end)) ++p;
  return p;
}

// The buckets of time frame tf over the slots first..last, oldest first (or newest first),
// appended to out; base is the slot the offsets in out.lows count from.
template <bool kReverse>
void Aggregate(const Candle* slots, int64_t first, int64_t last, int64_t tf, int64_t base,
               Built& out) {
  const int64_t n = last - first + 1;
  // No more buckets than the span holds (plus both partial ends).
  const int64_t bound = std::min(n, n * ext::kMinuteMs / tf + 2);

  if (n < kLaneMinSlots || tf < kLaneMinTimeframe) {
    out.buckets.reserve(out.buckets.size() + static_cast<size_t>(bound));
    out.lows.reserve(out.lows.size() + static_cast<size_t>(bound));
    Walker<kReverse> w(slots, first, last, tf, base, out);
    while (!w.Done()) w.Step();
    w.Finish();
    return;
  }

  int64_t cut[kLanes + 1];
  cut[0] = first;
  for (int64_t k = 1; k < kLanes; ++k) {
    cut[k] = BucketEdgeAfter(slots, std::max(first + k * n / kLanes, cut[k - 1]), last, tf);
  }
  cut[kLanes] = last + 1;

  Built lanes[kLanes];
  std::vector<Walker<kReverse>> walkers;
  walkers.reserve(kLanes);
  for (int64_t k = 0; k < kLanes; ++k) {
    lanes[k].buckets.reserve(static_cast<size_t>(bound / kLanes + 2));
    lanes[k].lows.reserve(static_cast<size_t>(bound / kLanes + 2));
    walkers.emplace_back(slots, cut[k], cut[k + 1] - 1, tf, base, lanes[k]);
  }
  for (bool more = true; more;) {
    more = false;
    for (auto& w : walkers) {
      if (w.Done()) continue;
      w.Step();
      more = true;
    }
  }
  size_t total = out.buckets.size();
  for (int64_t k = 0; k < kLanes; ++k) {
    walkers[static_cast<size_t>(k)].Finish();
    total += lanes[k].buckets.size();
  }
  out.buckets.reserve(total);
  out.lows.reserve(total);
  for (int64_t k = 0; k < kLanes; ++k) {
    const Built& l = lanes[kReverse ? kLanes - 1 - k : k];
    out.buckets.insert(out.buckets.end(), l.buckets.begin(), l.buckets.end());
    out.lows.insert(out.lows.end(), l.lows.begin(), l.lows.end());
  }
}

}  // namespace

std::unique_ptr<Asset> NewAsset() { return std::make_unique<Asset>(); }

void Asset::SetNewAsset(const market::Stock& stock, int64_t dataStart,
                        const std::function<void()>& whileLocked) {
  std::lock_guard<std::mutex> lock(mu_);
  candles_.reset();
  slotCount_ = 0;
  startIndex_ = -1;
  endIndex_ = -1;
  stock_ = stock;
  candleCache_ = CandleCache{};
  candleReversedCache_ = CandleCache{};
  kept_.clear();
  chunks_.clear();
  pastEndLogged_ = false;

  // Every minute from the data start to now, and a month more. A data start more than
  // kMaxHistoryMinutes back is moved up to that bound; one in the future keeps a month.
  const int64_t nowMinute = ext::Module(ClampTime(ext::Timestamp()), ext::kMinuteMs);
  const int64_t earliest = nowMinute - kMaxHistoryMinutes * ext::kMinuteMs;
  int64_t start = std::min(dataStart, kTimeLimit);
  if (start < earliest) {
    logger::Warn("data start", dataStart, "out of range, taken as", earliest);
    start = earliest;
  }
  startDataTS_ = start;
  const int64_t count = std::max((nowMinute - start) / ext::kMinuteMs + kSlotBlock, kSlotBlock);
  candles_.reset(static_cast<Candle*>(std::calloc(static_cast<size_t>(count), sizeof(Candle))));
  if (candles_ == nullptr) {
    logger::Error("candle store: no memory for", count, "minutes");
  } else {
    slotCount_ = count;
  }

  fileIO_ = stock.SafeForPaths();
  if (fileIO_) {
    assetCachePath_ = files::JoinPath(files::GetExecutableDir().value, "cache", stock.String());
    if (ext::Error err = files::CreateDir(assetCachePath_)) logger::Error(err);
  } else {
    assetCachePath_.clear();
    logger::Warn("instrument name cannot name a file; its candles are not cached");
  }

  if (whileLocked) whileLocked();
}

bool Asset::Update(const market::Stock& stock, std::span<const Candle> candles,
                   std::vector<Candle>* taken) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stock.Equal(stock_)) return false;
  const bool wasEmpty = !filled();
  const int64_t now = ext::Timestamp();
  // The back-fill asks for the day before the store's first one, so a live minute of an
  // earlier day (the last one of yesterday, polled in the first minute of today; a closed
  // instrument's last ones, polled while the days without trading are walked) would make it
  // skip that day. That day's history brings the minute.
  const int64_t firstDay = startIndex_ < 0 ? std::numeric_limits<int64_t>::min()
                                           : ext::Module(startIndexTS_, ext::kDayMs);
  learnHubClock(candles, now);
  int64_t newest = wasEmpty ? kNoMinute : endIndexTS_;
  for (const Candle& c : candles) {
    if (c.OpenTs < firstDay) continue;
    if (!inTime(c.OpenTs, now, newest)) {
      logPastEnd(c.OpenTs);
      continue;
    }
    if (!storeCandle(c, true, now) || taken == nullptr) continue;
    const int64_t index = (ext::Module(c.OpenTs, ext::kMinuteMs) - startDataTS_) / ext::kMinuteMs;
    taken->push_back(candles_[static_cast<size_t>(index)]);
  }
  return wasEmpty;
}

bool Asset::UpdateHistory(const market::Stock& stock, int64_t day, std::span<const Candle> candles,
                          bool dayStart, int64_t requestTS) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stock.Equal(stock_)) return false;
  const bool wasEmpty = !filled();

  const int64_t now = ext::Timestamp();
  const int64_t today = ext::Module(ClampTime(now), ext::kDayMs);
  const int64_t dayTS = ext::Module(ClampTime(day), ext::kDayMs);
  // A stray candle of another day would move the start there (and the back-fill with it) and
  // would be cached as this day's; one of a minute yet to come would hold back the live path.
  const int64_t end = dayTS + ext::kDayMs;
  int64_t newest = wasEmpty ? kNoMinute : endIndexTS_;
  std::vector<Candle> own;
  own.reserve(candles.size());
  for (const Candle& c : candles) {
    if (c.OpenTs >= dayTS && c.OpenTs < end && inTime(c.OpenTs, now, newest)) own.push_back(c);
  }
  if (own.size() != candles.size()) candles = own;
  if (candles.empty()) return wasEmpty;

  const int64_t before = startIndex_ >= 0 ? startIndexTS_ : std::numeric_limits<int64_t>::max();
  if (dayStart) {
    // A day start outside the slots has no slot to mark.
    const int64_t index = (dayTS - startDataTS_) / ext::kMinuteMs;
    if (index >= 0 && index < slotCount_) widen(index);
  }
  // Only a day the hub had finished is whole: it sent a minute of a later day before this
  // reply, or the request left later after the day's end than the clocks may differ. A reply
  // for "today" that arrives after midnight is kept in memory but not cached.
  const bool hubPastDay = !wasEmpty && endIndexTS_ >= end;
  if (requestTS > 0 && dayTS < today && (hubPastDay || requestTS >= SatAdd(end, kClockSkewMs))) {
    saveToCache(dayTS, candles);
  }
  // The start moves to the reply's first minute, a flowless one (a day without trading)
  // included, or to the data start where that lies later in the same day. A data start outside
  // the day moves nothing: it would put the start past every minute the store holds, or years
  // before the first one.
  int64_t first = std::numeric_limits<int64_t>::max();
  for (const Candle& c : candles) {
    storeCandle(c, false, now);
    const int64_t at = std::max(c.OpenTs, startDataTS_);
    const int64_t index = (ext::Module(at, ext::kMinuteMs) - startDataTS_) / ext::kMinuteMs;
    if (at < end && index < slotCount_) first = std::min(first, at);
  }
  if (first == std::numeric_limits<int64_t>::max() && beforeFirstDay(dayTS)) first = startDataTS_;
  if (first != std::numeric_limits<int64_t>::max()) setStartFrom(std::min(before, first));
  return wasEmpty;
}

bool Asset::LoadFromCache(const market::Stock& stock, int64_t ts) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stock.Equal(stock_) || !fileIO_) return false;
    path = files::JoinPath(assetCachePath_, market::TimestampToDayNumber(ts));
  }
  // The file is read without the lock; the instrument is checked again before storing.
  ext::Result<std::vector<Candle>> file = market::LoadCandlesSlice(path);
  if (file.err) return false;

  std::lock_guard<std::mutex> lock(mu_);
  if (!stock.Equal(stock_)) return false;
  const std::vector<Candle>& list = file.value;
  // One flowless record marks a day without trading.
  const bool noTrade = list.size() == 1 && list[0].BuyFlow + list[0].SellFlow == 0.0f;
  const int64_t day = ext::Module(ClampTime(ts), ext::kDayMs);
  if (!noTrade) {
    // Only the records of the file's own day count; a file with records but none of its day
    // is damaged, and the day is asked for again (the reply rewrites the file).
    const auto inDay = [day](const Candle& c) {
      return c.OpenTs >= day && c.OpenTs < day + ext::kDayMs;
    };
    if (!list.empty() && std::none_of(list.begin(), list.end(), inDay)) return false;
    const int64_t now = ext::Timestamp();
    for (const Candle& c : list) {
      if (inDay(c)) storeCandle(c, false, now);
    }
  }
  // As for a day from the hub: a data start past this day moves no start.
  const int64_t at = std::max(ClampTime(ts), startDataTS_);
  if ((at < day + ext::kDayMs || beforeFirstDay(day)) &&
      (at - startDataTS_) / ext::kMinuteMs < slotCount_) {
    setStartFrom(at);
  }
  return true;
}

bool Asset::MarkDayWithoutData(const market::Stock& stock, int64_t day) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stock.Equal(stock_) || filled()) return false;
  const int64_t dayTS = ext::Module(ClampTime(day), ext::kDayMs);
  const int64_t at = std::max(dayTS, startDataTS_);
  if (at >= dayTS + ext::kDayMs || (at - startDataTS_) / ext::kMinuteMs >= slotCount_) return false;
  if (startIndex_ < 0 || at < startIndexTS_) setStartFrom(at);
  return true;
}

market::Stock Asset::GetStock() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stock_;
}

bool Asset::IsEmpty() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !filled();
}

ext::Result<int64_t> Asset::GetStartTS() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (startIndex_ < 0) return {0, ext::NewError("empty candles")};
  return {startIndexTS_, {}};
}

int64_t Asset::GetCandlesCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return filled() ? endIndex_ - startIndex_ + 1 : 0;
}

CandleList Asset::GetAllCandles() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!filled()) return EmptyList();
  return std::make_shared<const std::vector<Candle>>(candles_.get() + startIndex_,
                                                     candles_.get() + endIndex_ + 1);
}

std::vector<CandleList> Asset::GetAllCandleChunks() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<CandleList> out;
  if (!filled()) return out;
  const int64_t lastBlock = endIndex_ / kChunkSlots;
  if (chunks_.size() <= static_cast<size_t>(lastBlock)) {
    chunks_.resize(static_cast<size_t>(lastBlock) + 1);
  }
  for (int64_t b = startIndex_ / kChunkSlots; b <= lastBlock; ++b) {
    const int64_t first = std::max(b * kChunkSlots, startIndex_);
    const int64_t last = std::min((b + 1) * kChunkSlots - 1, endIndex_);
    Chunk& c = chunks_[static_cast<size_t>(b)];
    if (c.list == nullptr || c.first != first || c.last != last) {
      c.first = first;
      c.last = last;
      c.list = std::make_shared<const std::vector<Candle>>(candles_.get() + first,
                                                           candles_.get() + last + 1);
    }
    out.push_back(c.list);
  }
  return out;
}

int64_t Asset::HubClockSkew() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hubSkew_;
}

CandleList Asset::GetCandles(int64_t timeframe, bool smart, int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(mu_);
  return aggregate(false, candleCache_, timeframe, smart, from, to);
}

CandleList Asset::GetReversedCandles(int64_t timeframe, bool smart, int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(mu_);
  return aggregate(true, candleReversedCache_, timeframe, smart, from, to);
}

// ---- with the mutex held ----

// A range that is unset, inverted (a history day start left before its first candle) or
// outside the slots reads as empty.
bool Asset::filled() const {
  return startIndex_ >= 0 && endIndex_ >= startIndex_ && endIndex_ < slotCount_;
}

bool Asset::storeCandle(Candle c, bool mayGrow, int64_t now) {
  if (c.IsEmpty()) return false;
  // An infinite price is no price: stored as NaN, which every reader already leaves out.
  for (float* p : {&c.OpenPrice, &c.ClosePrice, &c.HighPrice, &c.LowPrice, &c.WeightPrice,
                   &c.WeightPriceBuy, &c.WeightPriceSell}) {
    if (std::isinf(*p)) *p = std::numeric_limits<float>::quiet_NaN();
  }
  if (!TimeInRange(c.OpenTs)) {
    if (c.OpenTs > 0) logPastEnd(c.OpenTs);
    return false;
  }
  const int64_t open = ext::Module(c.OpenTs, ext::kMinuteMs);
  const int64_t index = (open - startDataTS_) / ext::kMinuteMs;
  if (index < 0) return false;
  if (index >= slotCount_) {
    // Only a live candle of about now may add a block: the instrument stayed active past
    // the month of slots it was given. Anything farther is dropped.
    const int64_t nowIndex =
        (ext::Module(ClampTime(now), ext::kMinuteMs) - startDataTS_) / ext::kMinuteMs;
    const bool next = index < slotCount_ + kSlotBlock && index <= nowIndex + kSlotBlock;
    if (!mayGrow || !next || !grow()) {
      logPastEnd(c.OpenTs);
      return false;
    }
  }
  c.OpenTs = open;
  c.CloseTs = open + (ext::kMinuteMs - 1);
  widen(index);
  candles_[static_cast<size_t>(index)] = c;
  for (Kept& k : kept_) k.dirtyFrom = std::min(k.dirtyFrom, index);
  const size_t block = static_cast<size_t>(index / kChunkSlots);
  if (block < chunks_.size()) chunks_[block].list.reset();
  return true;
}

void Asset::widen(int64_t index) {
  if (startIndex_ == -1 || startIndex_ > index) {
    startIndex_ = index;
    startIndexTS_ = startDataTS_ + index * ext::kMinuteMs;
  }
  if (endIndex_ == -1 || endIndex_ < index) {
    endIndex_ = index;
    endIndexTS_ = startDataTS_ + index * ext::kMinuteMs;
  }
}

bool Asset::grow() {
  if (candles_ == nullptr) return false;
  const int64_t count = slotCount_ + kSlotBlock;
  void* p = std::realloc(candles_.get(), static_cast<size_t>(count) * sizeof(Candle));
  if (p == nullptr) {
    logger::Error("candle store: no memory for", count, "minutes");
    return false;
  }
  (void)candles_.release();
  candles_.reset(static_cast<Candle*>(p));
  std::memset(static_cast<void*>(candles_.get() + slotCount_), 0,
              static_cast<size_t>(kSlotBlock) * sizeof(Candle));
  slotCount_ = count;
  return true;
}

// Whether a minute from the hub may be taken now. Any minute up to the tolerance past the
// current one, by this machine's clock or by the hub's as far as it is known; up to the most
// the clocks may differ, also the minute after the newest one taken (newest, moved on here):
// the hub's minutes move on one at a time, while a stray time comes alone.
bool Asset::inTime(int64_t openTs, int64_t now, int64_t& newest) const {
  const int64_t minute = ext::Module(ClampTime(openTs), ext::kMinuteMs);
  const int64_t ahead = std::clamp<int64_t>(hubSkew_, 0, kClockSkewMs);
  const bool take = openTs < MinutesEnd(SatAdd(now, ahead)) ||
                    (openTs < MinutesEnd(SatAdd(now, kClockSkewMs)) && newest != kNoMinute &&
                     minute <= newest + ext::kMinuteMs);
  if (take) newest = std::max(newest, minute);
  return take;
}

// The hub's clock from the newest minute of its live replies: when it has moved on, and this
// machine's minute too, by the same amount (within a minute, as the two minutes turn at other
// seconds), the difference between them is the clocks'. A time that does not move on, or moves
// by another amount, teaches nothing.
void Asset::learnHubClock(std::span<const Candle> candles, int64_t now) {
  const int64_t bound = MinutesEnd(SatAdd(now, kClockSkewMs));
  int64_t hub = kNoMinute;
  for (const Candle& c : candles) {
    if (!c.IsEmpty() && TimeInRange(c.OpenTs) && c.OpenTs < bound) {
      hub = std::max(hub, ext::Module(c.OpenTs, ext::kMinuteMs));
    }
  }
  if (hub == kNoMinute || hub == seenHubMinute_) return;
  const int64_t local = ext::Module(ClampTime(now), ext::kMinuteMs);
  const bool movedOn = seenHubMinute_ != kNoMinute && hub > seenHubMinute_;
  if (movedOn && local == seenLocalMinute_) return;
  const int64_t skew = hub - local;
  if (movedOn && std::abs(skew - (seenHubMinute_ - seenLocalMinute_)) <= ext::kMinuteMs) {
    hubSkew_ = skew;
  }
  seenHubMinute_ = hub;
  seenLocalMinute_ = local;
}

void Asset::logPastEnd(int64_t ts) {
  if (pastEndLogged_) return;
  pastEndLogged_ = true;
  logger::Warn("candle beyond the store's minutes dropped:", ts);
}

bool Asset::beforeFirstDay(int64_t day) const {
  // The day just before the store's first one, itself wholly before the data start: nothing is
  // earlier, and the data start, in the store's first day, is the start.
  return startIndex_ >= 0 && day + ext::kDayMs <= startDataTS_ &&
         ext::Module(startIndexTS_, ext::kDayMs) == day + ext::kDayMs;
}

void Asset::setStartFrom(int64_t ts) {
  startIndexTS_ = std::max(ts, startDataTS_);
  startIndex_ = (startIndexTS_ - startDataTS_) / ext::kMinuteMs;
}

Asset::Range Asset::getIndex(int64_t from, int64_t to) const {
  int64_t a = ext::Module(ClampTime(from), ext::kMinuteMs);
  int64_t b = ext::Module(ClampTime(to), ext::kMinuteMs);
  if (a > b) std::swap(a, b);
  a = std::max(std::min(a, endIndexTS_), startIndexTS_);
  b = std::max(std::min(b, endIndexTS_), startIndexTS_);
  Range r{(a - startDataTS_) / ext::kMinuteMs, (b - startDataTS_) / ext::kMinuteMs};
  r.first = std::max<int64_t>(r.first, 0);
  r.last = std::min(r.last, slotCount_ - 1);
  return r;
}

void Asset::saveToCache(int64_t day, std::span<const Candle> candles) {
  if (!fileIO_) return;
  const std::string path = files::JoinPath(assetCachePath_, market::TimestampToDayNumber(day));
  if (ext::Error err = market::SaveCandlesSlice(path, candles)) logger::Error(err);
}

CandleList Asset::aggregate(bool reversed, CandleCache& cache, int64_t timeframe, bool smart,
                            int64_t from, int64_t to) {
  if (timeframe <= 0 || !filled()) return EmptyList();
  const int64_t now = ext::Module(ClampTime(ext::Timestamp()), 1000);
  if (cache.Candles != nullptr && cache.Check(now, timeframe, smart, from, to)) {
    return cache.Candles;
  }
  cache.TS = now;
  cache.Timeframe = timeframe;
  cache.Smart = smart;
  cache.FromTS = from;
  cache.ToTS = to;

  auto same = [&](const Kept& k) {
    return k.reversed == reversed && k.timeframe == timeframe && k.smart == smart &&
           k.from == from && k.to == to;
  };
  auto it = std::find_if(kept_.begin(), kept_.end(), same);
  if (it == kept_.end()) {
    // A new key takes the place of its order's least recently used one.
    size_t count = 0;
    auto oldest = kept_.end();
    for (auto k = kept_.begin(); k != kept_.end(); ++k) {
      if (k->reversed != reversed) continue;
      ++count;
      if (oldest == kept_.end() || k->used < oldest->used) oldest = k;
    }
    if (count >= kKeptPerOrder) {
      it = oldest;
    } else {
      kept_.emplace_back();
      it = kept_.end() - 1;
    }
    *it = Kept{};
    it->reversed = reversed;
    it->timeframe = timeframe;
    it->smart = smart;
    it->from = from;
    it->to = to;
  }
  it->used = ++keptUse_;
  refresh(*it, getIndex(from, to));
  cache.Candles = it->candles;
  return cache.Candles;
}

// Brings k up to the slots of r. The buckets before the one that holds the first written slot
// (or the first slot past the range it was made for) are kept; that bucket and every later one
// are folded again. Bucket edges depend only on slot times, so the kept ones are exactly what a
// fresh walk gives.
void Asset::refresh(Kept& k, Range r) {
  const bool sameStart = k.range.first == r.first && k.range.last <= r.last && k.buckets != nullptr;
  // Slots written before the range change nothing in it.
  const int64_t changed =
      sameStart ? std::max(r.first, std::min(k.dirtyFrom, k.range.last + 1)) : r.first;
  if (sameStart && changed > r.last) {
    k.range = r;
    k.dirtyFrom = INT64_MAX;
    return;
  }
  const auto at = static_cast<uint32_t>(changed - r.first);
  // The bucket that holds `changed`: the one with the highest lowest slot not after it.
  size_t keepOld = 0;   // forward: buckets kept from the front
  size_t redoFrom = 0;  // reversed: the first old bucket folded again
  int64_t walkFrom = r.first;
  bool partial = false;
  if (sameStart && r.first <= r.last) {
    if (!k.reversed) {
      const auto up = std::upper_bound(k.lows.begin(), k.lows.end(), at);
      if (up != k.lows.begin()) {
        keepOld = static_cast<size_t>(up - k.lows.begin()) - 1;
        walkFrom = r.first + k.lows[keepOld];
        partial = true;
      }
    } else {
      const auto down =
          std::find_if(k.lows.begin(), k.lows.end(), [&](uint32_t l) { return l <= at; });
      if (down != k.lows.end()) {
        redoFrom = static_cast<size_t>(down - k.lows.begin());
        walkFrom = r.first + *down;
        partial = true;
      }
    }
  }

  Built b;
  if (r.first <= r.last) {
    if (!k.reversed) {
      if (partial) {
        b.buckets.assign(k.buckets->begin(),
                         k.buckets->begin() + static_cast<std::ptrdiff_t>(keepOld));
        b.lows.assign(k.lows.begin(), k.lows.begin() + static_cast<std::ptrdiff_t>(keepOld));
      }
      Aggregate<false>(candles_.get(), walkFrom, r.last, k.timeframe, r.first, b);
    } else {
      Aggregate<true>(candles_.get(), walkFrom, r.last, k.timeframe, r.first, b);
      if (partial) {
        b.buckets.insert(b.buckets.end(),
                         k.buckets->begin() + static_cast<std::ptrdiff_t>(redoFrom) + 1,
                         k.buckets->end());
        b.lows.insert(b.lows.end(), k.lows.begin() + static_cast<std::ptrdiff_t>(redoFrom) + 1,
                      k.lows.end());
      }
    }
  }
  k.range = r;
  k.dirtyFrom = INT64_MAX;
  k.lows = std::move(b.lows);
  auto buckets = std::make_shared<const std::vector<Candle>>(std::move(b.buckets));
  k.buckets = buckets;
  if (!k.smart) {
    k.candles = buckets;
    return;
  }
  std::vector<Candle> runs = *buckets;
  k.reversed ? SmartInPlace<true>(runs) : SmartInPlace<false>(runs);
  k.candles = std::make_shared<const std::vector<Candle>>(std::move(runs));
}

}  // namespace asset
