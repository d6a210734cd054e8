#include "tools/fakehub/hub.h"

#include <algorithm>
#include <utility>

#include "modules/ext/ext.h"
#include "modules/gobutils/gobutils.h"
#include "modules/runtime/clock.h"

namespace fakehub {
namespace {

// Statistics windows by index: 15 minutes, 1 hour, 4 hours, 1 day.
constexpr int64_t kStatWindows[] = {15 * ext::kMinuteMs, 60 * ext::kMinuteMs, 240 * ext::kMinuteMs,
                                    ext::kDayMs};

int64_t FloorDay(int64_t ts) {
  int64_t q = ts / ext::kDayMs;
  if (ts % ext::kDayMs != 0 && ts < 0) --q;
  return q * ext::kDayMs;
}

std::vector<uint8_t> Encode(const assethub::PacketHub& p) { return gobutils::Encode(p).value; }

int64_t Listed(const Instrument& i) { return i.listed_ms != 0 ? i.listed_ms : i.start_ms; }

// The answer for the day just before the listed day, when the instrument asks for one.
std::vector<market::Candle> DayBeforeListing(const Instrument& i, int64_t day) {
  using Form = Instrument::DayBeforeListing;
  if (i.day_before_listing == Form::kNoData || day + ext::kDayMs != FloorDay(Listed(i))) return {};
  market::Candle c;
  c.OpenTs = day;
  if (i.day_before_listing == Form::kTradeBeforeTheStart) c.OpenTs += 15 * ext::kHourMs;
  c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
  c.HighTs = c.LowTs = c.OpenTs;
  const auto price = static_cast<float>(i.base_price);
  c.OpenPrice = c.ClosePrice = c.HighPrice = c.LowPrice = c.WeightPrice = price;
  if (i.day_before_listing == Form::kTradeBeforeTheStart) {
    c.BuyFlow = static_cast<float>(i.volume);
    c.DealsBuy = 1;
  }
  return {c};
}

}  // namespace

Hub::Hub() : Hub(Options{}) {}

Hub::Hub(Options opts)
    : opts_(std::move(opts)),
      past_history_delay_ms_(opts_.past_history_delay_ms),
      past_history_in_turn_(opts_.past_history_in_turn),
      server_(opts_.server) {
  for (const auto& inst : opts_.instruments) gens_.emplace_back(inst);
  server_.SetHandler([this](uint64_t, std::span<const uint8_t> data) { return Handle(data); });
}

Hub::~Hub() { Stop(); }

void Hub::SetInstruments(std::vector<Instrument> instruments) {
  opts_.instruments = std::move(instruments);
  gens_.clear();
  for (const auto& inst : opts_.instruments) gens_.emplace_back(inst);
}

ext::Error Hub::Start() { return server_.Start(); }
void Hub::Stop() { server_.Stop(); }

int64_t Hub::Now() const {
  return (opts_.now_ms ? opts_.now_ms() : runtime::clock().NowMs()) + opts_.clock_offset_ms;
}

bool Hub::KeyOk(const std::string& key) const { return opts_.key.empty() || key == opts_.key; }

const CandleGen* Hub::Find(const market::Stock& s) const {
  for (const auto& g : gens_) {
    if (g.Inst().stock == s) return &g;
  }
  return nullptr;
}

std::vector<assethub::PacketHub> Hub::Answer(const assethub::PacketClient& req) const {
  const int64_t now = Now();
  assethub::PacketHub rep;
  rep.E = opts_.expire_ms != 0 ? opts_.expire_ms : now + 30 * ext::kDayMs;
  rep.T = now;
  if (!KeyOk(req.K)) {
    rep.P = assethub::PacketHubAccess;
    rep.A = opts_.wrong_key_code;
    rep.E = 0;
    return {rep};
  }
  switch (req.P) {
    case assethub::PacketClientList:
      rep.P = assethub::PacketHubList;
      for (const auto& g : gens_) rep.L.push_back({g.Inst().stock, Listed(g.Inst()), {}});
      return {rep};

    case assethub::PacketClientStatList:
      rep.P = assethub::PacketHubStatList;
      for (const auto& g : gens_) {
        market::AssetList entry{g.Inst().stock, Listed(g.Inst()), {}};
        // The longest window once; each window is the tail of it.
        auto day = g.Range(now - ext::kDayMs, now + 1, now);
        for (int64_t window : kStatWindows) {
          int64_t from = (now - window) / ext::kMinuteMs * ext::kMinuteMs;
          auto first = std::find_if(day.begin(), day.end(),
                                    [&](const market::Candle& c) { return c.OpenTs >= from; });
          if (first == day.end()) break;  // a shorter list: no statistics for longer windows
          market::Candle agg = *first;
          for (auto it = first + 1; it != day.end(); ++it) agg.Merge(*it);
          entry.StateCandles.push_back(agg);
        }
        rep.L.push_back(std::move(entry));
      }
      return {rep};

    case assethub::PacketClientUpdate: {
      rep.P = assethub::PacketHubUpdate;
      rep.S = req.S;
      const CandleGen* g = Find(req.S);
      if (g == nullptr) {
        rep.H = assethub::HubCodeIgnore;
        return {rep};
      }
      // The last finished minute and the one in progress.
      int64_t minute = now / ext::kMinuteMs * ext::kMinuteMs;
      rep.C = g->Range(minute - ext::kMinuteMs, minute + ext::kMinuteMs, now);
      const Instrument& inst = g->Inst();
      if (rep.C.empty() &&
          inst.polled_while_closed == Instrument::PolledWhileClosed::kNewestMinutes &&
          now >= inst.closed_from_ms && now < inst.opens_ms) {
        rep.C = g->Range(inst.closed_from_ms - 2 * ext::kMinuteMs, inst.closed_from_ms, now);
      }
      if (rep.C.empty()) rep.H = assethub::HubCodeNoData;
      return {rep};
    }

    case assethub::PacketClientHistory: {
      rep.P = assethub::PacketHubHistory;
      rep.S = req.S;
      const CandleGen* g = Find(req.S);
      int64_t day = FloorDay(req.T);
      if (g != nullptr) rep.C = g->Day(day, now);
      if (rep.C.empty() && g != nullptr) rep.C = DayBeforeListing(g->Inst(), day);
      if (rep.C.empty()) {
        rep.H = assethub::HubCodeNoData;
      } else if (g->Inst().start_ms >= day && g->Inst().start_ms < day + ext::kDayMs) {
        rep.H = assethub::HubCodeDayStart;  // the first day the hub holds
      }
      return {rep};
    }
  }
  return {};  // an unknown request kind gets no reply
}

std::vector<Outgoing> Hub::Handle(std::span<const uint8_t> data) const {
  assethub::PacketClient req;
  if (gobutils::Decode(data, req)) return {};  // not a request: ignored
  const int64_t delay = req.P == assethub::PacketClientHistory && FloorDay(req.T) < FloorDay(Now())
                            ? past_history_delay_ms_.load()
                            : 0;
  std::vector<Outgoing> out;
  const bool inTurn = past_history_in_turn_.load();
  for (const auto& rep : Answer(req)) out.push_back({true, Encode(rep), delay, inTurn});
  return out;
}

std::vector<Request> Hub::Requests() const {
  std::vector<Request> out;
  for (const auto& m : server_.Messages()) {
    if (!m.binary) continue;
    Request r;
    r.session = m.session;
    r.decoded = !gobutils::Decode(m.data, r.packet);
    out.push_back(std::move(r));
  }
  return out;
}

void Hub::SendGarbage(size_t bytes) {
  std::vector<uint8_t> junk(bytes);
  uint32_t x = 0x2545f491;
  for (auto& b : junk) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  server_.SendBinaryToAll(std::move(junk));
}

void Hub::SendUnknownKind(uint32_t kind) {
  assethub::PacketHub rep;
  rep.P = static_cast<assethub::PacketType>(kind);
  rep.E = opts_.expire_ms != 0 ? opts_.expire_ms : Now() + 30 * ext::kDayMs;
  server_.SendBinaryToAll(Encode(rep));
}

void Hub::SendOversized(size_t bytes) {
  server_.SendBinaryToAll(std::vector<uint8_t>(bytes, 0x5a));
}

}  // namespace fakehub
