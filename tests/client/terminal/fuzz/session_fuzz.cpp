// libFuzzer target: a hub session fed scripted replies. The input picks the clock, the
// instrument list and a sequence of replies (history days with their code, live minutes,
// statistics, lists), clock moves, connection events and instrument switches. Candle times
// lean toward the moments where stray data does harm: the days asked for, the minute before
// midnight, the next day, minutes hours ahead, year 9999, before 1970 and before the data
// start. The session stores them and the host feeds the analysis engine as the terminal does.
// After every step the store's start must be a minute it holds; after the session closes, a
// fresh store on the same folder must read every cached day back whole.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/hub_connection.h"
#include "client/terminal/hub_session.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/dayfile.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "hub_wire.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "modules/runtime/worker_pool.h"

// The session is always given a connection here; the WebSocket code is not linked.
namespace client {
HubConnection::~HubConnection() = default;
std::unique_ptr<HubConnection> NewNetAPIConnection(runtime::Context, netapi::MessageHandler,
                                                   netapi::PacketHandler, netapi::NetAPI::Options) {
  __builtin_trap();
}
}  // namespace client

namespace {

using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;
using market::Candle;

// Monday 2024-05-06 00:00 UTC: the day the clock starts in.
constexpr int64_t kDay0 = 1'714'953'600'000;
// 9999-12-31 23:59 UTC.
constexpr int64_t kYear9999 = 253'402'300'740'000;
constexpr int kMaxSteps = 48;

const char* const kNames[] = {"BINANCE_SP_BTC_USDT", "BYBIT_FU_ETH_USDT", "KRAKEN_SP_XRP_EUR"};

// SESSION_FUZZ_TRACE=1 prints each step of a run and the log: what a finding's input did.
bool tracing = false;

void Trace(const char* fmt, auto... args) {
  if (!tracing) return;
  std::fprintf(stderr, fmt, args...);
  std::fputc('\n', stderr);
}

[[noreturn]] void Fail(const char* what, int64_t a = 0, int64_t b = 0) {
  std::fprintf(stderr, "session_fuzz: %s (%" PRId64 ", %" PRId64 ")\n", what, a, b);
  std::fflush(stderr);
  __builtin_trap();
}

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

// The executable folder of every run: its cache and config folders are emptied before each.
std::string& Dir() {
  static std::string dir;
  return dir;
}

// The rebuilds' workers, made once for the whole process rather than per input.
runtime::WorkerPool& Pool() {
  static runtime::WorkerPool* pool = new runtime::WorkerPool(2);
  return *pool;
}

// What the session sent: the last history request is what a hub would answer next.
struct Wire {
  std::mutex mu;
  std::optional<assethub::PacketClient> lastHistory;
};

class ScriptedConnection final : public client::HubConnection {
 public:
  explicit ScriptedConnection(std::shared_ptr<Wire> w) : w_(std::move(w)) {}
  void StartLoop() override {}
  void SendBinaryPacket(std::span<const uint8_t> data) override {
    assethub::PacketClient p;
    if (!sessionfuzz::DecodeRequest(data, p))
      Fail("the session sent a request that does not decode");
    if (p.P != assethub::PacketClientHistory) return;
    std::lock_guard lk(w_->mu);
    w_->lastHistory = p;
  }
  void CloseConn() override {}

 private:
  std::shared_ptr<Wire> w_;
};

// The terminal's side of the session, without a window: the chart reset goes through a main
// queue, the analysis is the engine itself, driven as the terminal's analysis drives it.
class Host final : public client::SessionHost {
 public:
  Host(runtime::MainQueue& queue, runtime::TaskRunner& tasks, pglobal::PGlobal& p,
       passet::PAsset& prefs, asset::Asset& store, algo::Algo& engine)
      : queue_(queue), tasks_(tasks), p_(p), prefs_(prefs), store_(store), engine_(engine) {}

  client::HubSession* session = nullptr;

  void Connected() override {}
  void RequestRedraw() override {}
  uint64_t SwitchGeneration() const override { return generation_.load(); }
  void SwitchBegins() override { engine_.BeginSwitch(generation_.load() + 1); }
  void SwitchEnded() override {
    const uint64_t g = generation_.load() + 1;
    engine_.ResetToNewAsset(
        {.Dma1 = prefs_.Dma1(), .Dma2 = prefs_.Dma2(), .Absorb = prefs_.Absorb()}, g);
    generation_.store(g);
    const passet::ForecastPref f1 = prefs_.GetForecast();
    const passet::ForecastPref f2 = prefs_.GetForecast2();
    engine_.Forecast->SetStepDepth(f1.StepMin, f1.DepthMin);
    engine_.Forecast2->SetStepDepth(f2.StepMin, f2.DepthMin);
  }
  void HistoryLoaded() override {
    const auto start = store_.GetStartTS();
    if (!start.err && !session->historyCovers(start.value)) return;  // more history is coming
    Rebuild(store_, engine_, prefs_, generation_.load());
  }
  void LiveCandles(const std::vector<Candle>& live, uint64_t g) override {
    engine_.Update(live, g);
  }
  void ResetChart(std::function<void()> after) override {
    queue_.Post([this, after = std::move(after)] {
      resetChart();
      if (after) tasks_.Start(after);
    });
  }
  // Only a closed connection or a reply of no known kind ends the session: the script sends
  // neither.
  void Shutdown() override {}

  static void Rebuild(asset::Asset& store, algo::Algo& engine, const passet::PAsset& prefs,
                      uint64_t g) {
    const std::vector<asset::CandleList> chunks = store.GetAllCandleChunks();
    std::vector<std::span<const Candle>> pieces;
    pieces.reserve(chunks.size());
    for (const asset::CandleList& c : chunks) pieces.emplace_back(*c);
    engine.UpdateNewHistory(pieces, g);
    const passet::Prediction shown = prefs.GetPrediction();
    for (const passet::PredDev& d : shown.Deviations) {
      if (d.On) (void)engine.GetPrediction(d.Deviation, 0, shown.FilterDeviation);
    }
  }

 private:
  // The chart's window for a new instrument and the minutes it shows.
  void resetChart() {
    p_.SetPriceAuto(true);
    p_.SetTimeAuto(true);
    p_.ResetTimePrice();
    const asset::CandleList list =
        store_.GetCandles(kMinuteMs, false, p_.TimeLeftI(), p_.TimeRightI());
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (const Candle& c : *list) {
      if (!(c.LowPrice > 0.0f) || !(c.HighPrice >= c.LowPrice)) continue;
      lo = std::min(lo, c.LowPrice);
      hi = std::max(hi, c.HighPrice);
    }
    if (lo <= hi) {
      p_.SetPriceRangeFrom(static_cast<double>(lo), static_cast<double>(hi));
      p_.SetTimePointAuto();
    }
  }

  runtime::MainQueue& queue_;
  runtime::TaskRunner& tasks_;
  pglobal::PGlobal& p_;
  passet::PAsset& prefs_;
  asset::Asset& store_;
  algo::Algo& engine_;
  std::atomic<uint64_t> generation_{0};
};

// The store's start, when it has one, is a minute it holds, or one of a day without trading
// (a flowless minute) inside its data, not past the current day; and every filled slot holds
// the minute of its place.
void CheckStart(const asset::Asset& store, int64_t now) {
  const auto start = store.GetStartTS();
  if (start.err) return;
  if (store.GetCandlesCount() <= 0) {
    if (start.value >= ext::Module(now, kDayMs) + kDayMs) {
      Fail("the store has a start past today but no minutes", start.value);
    }
    return;
  }
  const int64_t first = ext::Module(start.value, kMinuteMs);
  const asset::CandleList all = store.GetAllCandles();
  for (size_t i = 0; i < all->size(); ++i) {
    const Candle& c = (*all)[i];
    if (c.IsEmpty()) continue;
    const int64_t want = first + static_cast<int64_t>(i) * kMinuteMs;
    if (c.OpenTs != want) Fail("a slot holds another minute than its place", c.OpenTs, want);
  }
}

// ---- what the input picks ----------------------------------------------------------------

struct Moments {
  int64_t now = 0;
  int64_t day = 0;        // the day a reply is about
  int64_t dataStart = 0;  // the active instrument's
};

// A time near a moment that matters; now and then off the minute.
int64_t PickTime(FuzzedDataProvider& in, const Moments& m) {
  int64_t t = 0;
  switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0:
    case 1:
    case 2:  // a minute of the day
      t = m.day + in.ConsumeIntegralInRange<int64_t>(0, 1439) * kMinuteMs;
      break;
    case 3:  // the last minute of the day before
      t = m.day - kMinuteMs;
      break;
    case 4:  // the first or last minute of the next day
      t = m.day + kDayMs - (in.ConsumeBool() ? kMinuteMs : 0);
      break;
    case 5:  // about now
      t = ext::Module(m.now, kMinuteMs) + in.ConsumeIntegralInRange<int64_t>(-5, 5) * kMinuteMs;
      break;
    case 6:  // hours ahead
      t = ext::Module(m.now, kMinuteMs) + in.ConsumeIntegralInRange<int64_t>(1, 48) * kHourMs;
      break;
    case 7:  // year 9999
      t = kYear9999 - in.ConsumeIntegralInRange<int64_t>(0, 3) * kDayMs;
      break;
    case 8:  // before 1970
      t = -in.ConsumeIntegralInRange<int64_t>(1, 200'000) * kMinuteMs;
      break;
    case 9:  // before the data start
      t = SatAdd(m.dataStart, -in.ConsumeIntegralInRange<int64_t>(1, 3000) * kMinuteMs);
      break;
    case 10: {  // the ends of the range
      const int64_t edges[] = {0,
                               std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max(),
                               int64_t{1} << 61,
                               -(int64_t{1} << 61),
                               kMinuteMs};
      t = in.PickValueInArray(edges);
      break;
    }
    default:  // some days back
      t = m.day - in.ConsumeIntegralInRange<int64_t>(1, 40) * kDayMs +
          in.ConsumeIntegralInRange<int64_t>(0, 1439) * kMinuteMs;
      break;
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    t = SatAdd(t, in.ConsumeIntegralInRange<int64_t>(-59'999, 59'999));
  }
  return t;
}

int64_t PickDataStart(FuzzedDataProvider& in, int64_t now) {
  const int64_t today = ext::Module(now, kDayMs);
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return ext::Module(now, kMinuteMs) - in.ConsumeIntegralInRange<int64_t>(0, 5000) * kMinuteMs;
    case 1:
      return 0;
    case 2:
      return -in.ConsumeIntegralInRange<int64_t>(1, 1000) * kDayMs;
    case 3:
      return kYear9999;
    case 4:
      return ext::Module(now, kMinuteMs) + in.ConsumeIntegralInRange<int64_t>(1, 48) * kHourMs;
    case 5:
      return (in.ConsumeBool() ? std::numeric_limits<int64_t>::max()
                               : std::numeric_limits<int64_t>::min()) /
             kMinuteMs * kMinuteMs;
    default:
      return today - in.ConsumeIntegralInRange<int64_t>(0, 90) * kDayMs +
             in.ConsumeIntegralInRange<int64_t>(0, 1439) * kMinuteMs * (in.ConsumeBool() ? 1 : 0);
  }
}

float PickPrice(FuzzedDataProvider& in, float base) {
  if (in.ConsumeIntegralInRange(0, 31) != 0) {
    return base * (1.0f + static_cast<float>(in.ConsumeIntegralInRange(-50, 50)) / 1000.0f);
  }
  const float odd[] = {0.0f,
                       -1.0f,
                       1e-30f,
                       3e38f,
                       std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  return in.PickValueInArray(odd);
}

float PickFlow(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 31) != 0) {
    return static_cast<float>(in.ConsumeIntegralInRange(0, 4000)) / 8.0f;
  }
  const float odd[] = {0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  return in.PickValueInArray(odd);
}

Candle MakeCandle(FuzzedDataProvider& in, int64_t t, float base) {
  Candle c;
  c.OpenTs = t;
  c.CloseTs = SatAdd(t, kMinuteMs - 1);
  c.HighTs = SatAdd(t, in.ConsumeIntegralInRange<int64_t>(0, kMinuteMs - 1));
  c.LowTs = SatAdd(t, in.ConsumeIntegralInRange<int64_t>(0, kMinuteMs - 1));
  c.OpenPrice = PickPrice(in, base);
  c.ClosePrice = PickPrice(in, base);
  c.HighPrice = std::max(c.OpenPrice, c.ClosePrice) * 1.001f;
  c.LowPrice = std::min(c.OpenPrice, c.ClosePrice) * 0.999f;
  c.WeightPrice = PickPrice(in, base);
  c.BuyFlow = PickFlow(in);
  c.SellFlow = PickFlow(in);
  c.WeightPriceBuy = c.WeightPrice;
  c.WeightPriceSell = c.WeightPrice;
  c.DealsBuy = in.ConsumeIntegralInRange<int32_t>(0, 50);
  c.DealsSell = in.ConsumeIntegralInRange<int32_t>(0, 50);
  return c;
}

// A run of consecutive minutes from a picked time, with a price walk that costs the input
// a few bytes per run, not per minute.
void AppendRun(FuzzedDataProvider& in, const Moments& m, std::vector<Candle>& out) {
  const int64_t from = PickTime(in, m);
  const int64_t count = in.ConsumeIntegralInRange<int64_t>(1, 1440);
  uint32_t seed = in.ConsumeIntegral<uint32_t>();
  float price = 100.0f;
  for (int64_t i = 0; i < count; ++i) {
    seed = seed * 1'664'525u + 1'013'904'223u;
    price *= 1.0f + static_cast<float>(static_cast<int32_t>(seed >> 16) % 21 - 10) / 2000.0f;
    Candle c;
    c.OpenTs = SatAdd(from, i * kMinuteMs);
    c.CloseTs = SatAdd(c.OpenTs, kMinuteMs - 1);
    c.HighTs = SatAdd(c.OpenTs, 10);
    c.LowTs = SatAdd(c.OpenTs, 20);
    c.OpenPrice = price;
    c.ClosePrice = price * 1.0005f;
    c.HighPrice = price * 1.001f;
    c.LowPrice = price * 0.999f;
    c.WeightPrice = price;
    c.BuyFlow = static_cast<float>(seed % 97) / 4.0f;
    c.SellFlow = static_cast<float>(seed % 89) / 4.0f;
    c.DealsBuy = static_cast<int32_t>(seed % 7);
    c.DealsSell = static_cast<int32_t>(seed % 5);
    out.push_back(c);
    if (c.OpenTs == std::numeric_limits<int64_t>::max()) break;
  }
}

std::vector<Candle> PickCandles(FuzzedDataProvider& in, const Moments& m, int maxSingles) {
  std::vector<Candle> out;
  const int parts = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < parts; ++i) {
    if (in.ConsumeIntegralInRange(0, 2) == 0) {
      AppendRun(in, m, out);
    } else {
      const int n = in.ConsumeIntegralInRange(1, maxSingles);
      for (int k = 0; k < n; ++k) out.push_back(MakeCandle(in, PickTime(in, m), 100.0f));
    }
  }
  return out;
}

assethub::HubCode PickCode(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return assethub::HubCodeOK;
    case 1:
      return assethub::HubCodeIgnore;
    case 2:
      return assethub::HubCodeNoData;
    case 3:
      return static_cast<assethub::HubCode>(in.ConsumeIntegral<uint32_t>());
    default:
      return assethub::HubCodeDayStart;
  }
}

// ---- one run ---------------------------------------------------------------------------------

class Run {
 public:
  explicit Run(FuzzedDataProvider& in) : in_(in) {}
  ~Run() { runtime::SetClock(nullptr); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void Go() {
    const int64_t now = kDay0 + PickTimeOfDay();
    clock_.SetMs(now);
    runtime::SetClock(&clock_);
    Trace("start at %" PRId64, now);
    tasks_ = std::make_unique<runtime::TaskRunner>();
    timers_ = std::make_unique<runtime::TimerService>(*tasks_);
    p_ = pglobal::NewPref(0, *timers_);
    p_->Load();
    store_ = asset::NewAsset();
    engine_ = algo::NewAlgo(Pool());
    host_ = std::make_unique<Host>(queue_, *tasks_, *p_, prefs_, *store_, *engine_);
    auto w = wire_;
    session_ = std::make_unique<client::HubSession>(
        *host_, client::HubSession::Deps{
                    .global = *p_,
                    .prefs = prefs_,
                    .store = store_,
                    .tasks = *tasks_,
                    .timers = *timers_,
                    .ctx = ctx_,
                    .connection =
                        [w](runtime::Context, netapi::MessageHandler, netapi::PacketHandler) {
                          return std::make_unique<ScriptedConnection>(w);
                        },
                    .net = {},
                    .accessKey = "fuzzkey",
                    .loadingMessages = {},
                });
    host_->session = session_.get();
    if (in_.ConsumeBool()) p_->SetActive(market::NewStock(in_.PickValueInArray(kNames)), 0);

    session_->Start();
    session_->hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply());
    Settle();
    for (int step = 0; step < kMaxSteps && in_.remaining_bytes() > 0; ++step) {
      Step();
      Settle();
      if (tracing) {
        const auto start = store_->GetStartTS();
        Trace("  store of %s: start %" PRId64 "%s, %" PRId64 " slots",
              store_->GetStock().String().c_str(), start.value, start.err ? " (none)" : "",
              store_->GetCandlesCount());
      }
      CheckStart(*store_, clock_.NowMs());
    }
    Close();
    CheckCache();
  }

 private:
  int64_t PickTimeOfDay() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0:  // just before midnight
        return kDayMs - in_.ConsumeIntegralInRange<int64_t>(1, 120'000);
      case 1:  // just after
        return in_.ConsumeIntegralInRange<int64_t>(0, 120'000);
      default:
        return in_.ConsumeIntegralInRange<int64_t>(0, kDayMs - 1);
    }
  }

  Moments Now() const {
    Moments m;
    m.now = clock_.NowMs();
    m.day = ext::Module(m.now, kDayMs);
    m.dataStart = p_->StartDataTS();
    return m;
  }

  void Feed(const assethub::PacketHub& p) {
    Trace("at %" PRId64 ": reply kind %u for %s, code %u, %zu candles, %zu list entries",
          clock_.NowMs(), static_cast<unsigned>(p.P), p.S.String().c_str(),
          static_cast<unsigned>(p.H), p.C.size(), p.L.size());
    for (const Candle& c : p.C)
      Trace("  candle %" PRId64 " flows %g %g", c.OpenTs, static_cast<double>(c.BuyFlow),
            static_cast<double>(c.SellFlow));
    for (const market::AssetList& a : p.L) {
      Trace("  entry %s from %" PRId64 ", %zu statistics", a.Stock.String().c_str(), a.StartDataTS,
            a.StateCandles.size());
    }
    const std::vector<uint8_t> bytes = sessionfuzz::EncodeReply(p);
    session_->hubPacketHandler(bytes);
  }

  assethub::PacketHub ListReply() {
    assethub::PacketHub p;
    p.P = assethub::PacketHubList;
    const int n = in_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < n; ++i) {
      market::AssetList a;
      a.Stock = market::NewStock(kNames[in_.ConsumeIntegralInRange(0, 2)]);
      a.StartDataTS = PickDataStart(in_, clock_.NowMs());
      const auto [it, fresh] = earliest_.try_emplace(a.Stock.String(), a.StartDataTS);
      if (!fresh) it->second = std::min(it->second, a.StartDataTS);
      p.L.push_back(a);
    }
    return p;
  }

  void Step() {
    Moments m = Now();
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2: {  // a history day, most often the one asked for
        assethub::PacketHub p;
        p.P = assethub::PacketHubHistory;
        p.S = p_->Active();
        {
          std::lock_guard lk(wire_->mu);
          if (wire_->lastHistory && in_.ConsumeIntegralInRange(0, 3) != 0) {
            p.S = wire_->lastHistory->S;
            m.day = wire_->lastHistory->T;
          }
        }
        if (in_.ConsumeIntegralInRange(0, 7) == 0)
          p.S = market::NewStock(in_.PickValueInArray(kNames));
        p.H = PickCode(in_);
        p.C = PickCandles(in_, m, 8);
        Feed(p);
        return;
      }
      case 3:
      case 4: {  // live minutes
        assethub::PacketHub p;
        p.P = assethub::PacketHubUpdate;
        p.S = p_->Active();
        if (in_.ConsumeIntegralInRange(0, 7) == 0)
          p.S = market::NewStock(in_.PickValueInArray(kNames));
        p.H = in_.ConsumeIntegralInRange(0, 7) == 0 ? PickCode(in_) : assethub::HubCodeOK;
        const int n = in_.ConsumeIntegralInRange(1, 3);
        for (int i = 0; i < n; ++i) p.C.push_back(MakeCandle(in_, PickTime(in_, m), 100.0f));
        Feed(p);
        return;
      }
      case 5: {  // statistics
        assethub::PacketHub p;
        p.P = assethub::PacketHubStatList;
        const int n = in_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < n; ++i) {
          market::AssetList a;
          a.Stock = market::NewStock(in_.PickValueInArray(kNames));
          const int k = in_.ConsumeIntegralInRange(0, 4);
          for (int j = 0; j < k; ++j)
            a.StateCandles.push_back(MakeCandle(in_, PickTime(in_, m), 100.0f));
          p.L.push_back(a);
        }
        Feed(p);
        return;
      }
      case 6:  // a new list
        Feed(ListReply());
        return;
      case 7: {  // the clock moves
        int64_t ms = 0;
        switch (in_.ConsumeIntegralInRange(0, 3)) {
          case 0:
            ms = in_.ConsumeIntegralInRange<int64_t>(1, 2500);
            break;
          case 1:
            ms = kMinuteMs;
            break;
          case 2:
            ms = in_.ConsumeIntegralInRange<int64_t>(1, 6) * kHourMs;
            break;
          default:  // to about midnight
            ms = std::max<int64_t>(
                1, m.day + kDayMs - m.now + in_.ConsumeIntegralInRange<int64_t>(-90'000, 90'000));
            break;
        }
        Trace("clock %" PRId64 " + %" PRId64, m.now, ms);
        clock_.AdvanceMs(ms);
        return;
      }
      case 8: {  // the connection
        const netapi::MessageType kinds[] = {netapi::MessageConnect, netapi::MessageDisconnect,
                                             netapi::MessageReconnect, netapi::MessageErrorSend};
        const netapi::MessageType t = in_.PickValueInArray(kinds);
        Trace("connection event %d", static_cast<int>(t));
        session_->hubMessageHandler(t);
        return;
      }
      default: {  // the user picks a listed instrument; or the chart reads the store
        if (in_.ConsumeBool()) {
          const auto list = session_->AvailableStockList();
          if (list->empty()) return;
          const market::AssetList& e =
              (*list)[in_.ConsumeIntegralInRange<size_t>(0, list->size() - 1)];
          Trace("the user picks %s", e.Stock.String().c_str());
          session_->SetNewAsset(e.Stock, e.StartDataTS);
          const market::Stock active = p_->Active();
          const int64_t today = ext::Module(clock_.NowMs(), kDayMs);
          client::HubSession* s = session_.get();
          tasks_->Start([s, active, today] { s->apiGetHistory(active, today); });
          return;
        }
        const int64_t frames[] = {kMinuteMs, 5 * kMinuteMs, 15 * kMinuteMs,
                                  kHourMs,   4 * kHourMs,   kDayMs};
        const int64_t tf = in_.PickValueInArray(frames);
        const bool smart = in_.ConsumeBool();
        const int64_t from = in_.ConsumeBool() ? p_->TimeLeftI() : PickTime(in_, m);
        const int64_t to = in_.ConsumeBool() ? p_->TimeRightI() : PickTime(in_, m);
        Trace("read %" PRId64 " smart %d from %" PRId64 " to %" PRId64, tf, smart ? 1 : 0, from,
              to);
        (void)store_->GetCandles(tf, smart, from, to);
        (void)store_->GetReversedCandles(tf, smart, from, to);
        return;
      }
    }
  }

  // Fires what is due, waits for the tasks, runs the main-thread work they posted, again until
  // nothing is left.
  void Settle() {
    for (int i = 0; i < 1000; ++i) {
      if (!timers_->WaitIdle(60'000)) Fail("background work never settled");
      if (queue_.Drain() == 0) return;
    }
    Fail("the main queue never emptied");
  }

  void Close() {
    session_->Close();
    timers_->Shutdown();
    tasks_->Shutdown(-1);
    while (queue_.Pending() > 0) queue_.Drain();
    CheckStart(*store_, clock_.NowMs());
    p_->Flush();
    session_.reset();
    host_.reset();
    engine_.reset();
    store_.reset();
    p_.reset();
    files::FlushWrites();
  }

  // A later start: a fresh store per instrument, from its earliest data start, loads the cached
  // days newest first as the session does; each must read back whole.
  void CheckCache() {
    for (const auto& [name, dataStart] : earliest_) {
      const market::Stock stock = market::NewStock(name);
      const std::string folder = files::JoinPath(Dir(), "cache", stock.String());
      std::error_code ec;
      std::vector<int64_t> days;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = e.path().filename().string();
        char* end = nullptr;
        const long long n = std::strtoll(file.c_str(), &end, 10);
        if (file.empty() || *end != '\0') Fail("a cache file not named by a day");
        days.push_back(static_cast<int64_t>(n));
      }
      if (days.empty()) continue;
      std::sort(days.rbegin(), days.rend());
      for (const int64_t n : days) Trace("cached %s day %" PRId64, name.c_str(), n);

      auto fresh = asset::NewAsset();
      fresh->SetNewAsset(stock, dataStart);
      std::map<int64_t, Candle> want;  // minute -> the record that must be there
      // A day file may keep minutes before the data start: no store holds them.
      const int64_t heldFrom =
          std::max(dataStart, ext::Module(clock_.NowMs(), kMinuteMs) -
                                  asset::Asset::kMaxHistoryMinutes * kMinuteMs);
      for (const int64_t n : days) {
        if (n > std::numeric_limits<int64_t>::max() / kDayMs ||
            n < std::numeric_limits<int64_t>::min() / kDayMs) {
          Fail("a cached day out of range", n);
        }
        const int64_t day = n * kDayMs;
        const auto file =
            market::LoadCandlesSlice(files::JoinPath(folder, market::TimestampToDayNumber(day)));
        if (file.err) Fail("a cached day that does not read", day);
        if (!fresh->LoadFromCache(stock, day)) Fail("a cached day the store does not load", day);
        const std::vector<Candle>& list = file.value;
        if (list.size() == 1 && list[0].BuyFlow + list[0].SellFlow == 0.0f) continue;
        for (const Candle& c : list) {
          if (c.IsEmpty()) continue;
          if (c.OpenTs < day || c.OpenTs >= day + kDayMs) {
            Fail("a cached day holds a minute of another day", c.OpenTs, day);
          }
          if (ext::Module(c.OpenTs, kMinuteMs) >= heldFrom)
            want[ext::Module(c.OpenTs, kMinuteMs)] = c;
        }
      }
      CheckStart(*fresh, clock_.NowMs());
      if (want.empty()) continue;
      const auto start = fresh->GetStartTS();
      if (start.err) Fail("cached minutes loaded, but the store has no start");
      const int64_t first = ext::Module(start.value, kMinuteMs);
      const asset::CandleList all = fresh->GetAllCandles();
      for (const auto& [minute, c] : want) {
        const int64_t i = (minute - first) / kMinuteMs;
        if (minute < first || i >= static_cast<int64_t>(all->size())) {
          Fail("a cached minute the fresh store does not hold", minute, first);
        }
        const Candle& got = (*all)[static_cast<size_t>(i)];
        if (got.OpenTs != minute || std::memcmp(&got.BuyFlow, &c.BuyFlow, sizeof(float)) != 0 ||
            std::memcmp(&got.SellFlow, &c.SellFlow, sizeof(float)) != 0) {
          Fail("a cached minute read back changed", minute, got.OpenTs);
        }
      }
      // The engine rebuilds from what the later start loaded.
      auto engine = algo::NewAlgo(Pool());
      passet::PAsset prefs;
      Host::Rebuild(*fresh, *engine, prefs, 0);
    }
  }

  FuzzedDataProvider& in_;
  runtime::FakeClock clock_{kDay0};
  runtime::Context ctx_;
  runtime::MainQueue queue_;
  std::unique_ptr<runtime::TaskRunner> tasks_;
  std::unique_ptr<runtime::TimerService> timers_;
  std::shared_ptr<pglobal::PGlobal> p_;
  passet::PAsset prefs_;
  std::unique_ptr<asset::Asset> store_;
  std::shared_ptr<algo::Algo> engine_;
  std::unique_ptr<Host> host_;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  std::unique_ptr<client::HubSession> session_;
  std::map<std::string, int64_t> earliest_;  // each listed instrument's earliest data start
};

void FreshFolder() {
  std::error_code ec;
  for (const char* sub : {"cache", "config"}) {
    const std::string path = files::JoinPath(Dir(), sub);
    std::filesystem::remove_all(path, ec);
    if (files::CreateDir(path)) Fail("cannot make the test folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Under TMPDIR when set: a run that ends on a finding leaves its folder behind, and
  // scripts/fuzz.sh keeps those in its own work folder.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/session_fuzz.XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) Fail("cannot make a temporary folder");
  Dir() = dir;
  tracing = std::getenv("SESSION_FUZZ_TRACE") != nullptr;
  files::SetExecutableDirForTesting(Dir());
  // Quiet, unless the steps are traced: then the session's and the store's lines go with them.
  if (!tracing) {
    static int devNull = -1;
    devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    logger::SetOutputForTesting(devNull);
  }
  std::atexit([] {
    files::FlushWrites();
    std::error_code ec;
    std::filesystem::remove_all(Dir(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshFolder();
  FuzzedDataProvider in(data, size);
  Run(in).Go();
  return 0;
}
