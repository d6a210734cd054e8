// The impulse key against the real terminal: with tuned impulse settings stored for the
// instrument, "I" shows the impulses the engine finds in the served candles, as labels on the
// chart after the next live update.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/passet/passet_file.h"
#include "client/pglobal/pglobal_file.h"
#include "e2e_harness.h"
#include "modules/ext/ext.h"
#include "modules/ui/col/col.h"

namespace {

using namespace e2e;

// The impulses the settings find among the served minutes of the window that starts at left
// (the terminal reads from an hour before its left edge), oldest first.
std::vector<impulse::ImpulseItem> ImpulsesOf(const passet::ImpulsePref& s, int64_t left,
                                             int64_t now) {
  std::set<int64_t> days;
  for (int64_t d = DayOf(left - 3'600'000); d <= DayOf(now); d += kDayMs) days.insert(d);
  std::vector<market::Candle> minutes;
  for (const market::Candle& c : ServedMinutes(days, now)) {
    if (c.OpenTs >= left - 3'600'000) minutes.push_back(c);
  }
  return impulse::GetImpulse(minutes, s);
}

TEST_F(EndToEnd, ImpulseKeyShowsTheMarksOfTheSeededSettings) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // A one-day window of 15-minute candles; impulses of one-minute candles.
  constexpr int64_t kRange = kDayMs;
  constexpr int64_t kHour = 3'600'000;
  // Impulses from here on are measured against whole windows whatever the left edge is by
  // then, and their labels have room.
  constexpr int64_t kSettled = 3 * kHour;
  const int64_t started = NowMs();
  const int64_t today = DayOf(started);
  const int64_t left = LeftEdge(started, kRange);
  // The newest minutes may still change while the terminal runs.
  const int64_t stableUntil = started - 10 * kMinuteMs;

  // ---- settings as a tuning leaves them: the first candidate thresholds that find a few
  // impulses (of both types if any do) in the settled part of the window ----
  const auto settled = [&](const std::vector<impulse::ImpulseItem>& items) {
    std::vector<impulse::ImpulseItem> out;
    for (const impulse::ImpulseItem& it : items) {
      if (it.TS >= static_cast<double>(left + kSettled) &&
          it.TS < static_cast<double>(stableUntil)) {
        out.push_back(it);
      }
    }
    return out;
  };
  std::optional<passet::ImpulsePref> chosen;
  size_t chosenTypes = 0;
  for (const double va : {6.0, 4.0, 3.0, 2.0, 1.5}) {
    for (const double da : {4.0, 3.0, 2.0, 1.5}) {
      passet::ImpulsePref s{.Tuned = true,
                            .TFCount = 1,
                            .Hour = false,
                            .WAP = 0.3,
                            .VC = 20,
                            .VA = va,
                            .DC = 5,
                            .DA = da};
      const auto all = ImpulsesOf(s, left, started);
      const auto items = settled(all);
      if (items.empty() || all.size() > 30) continue;
      std::set<impulse::ImpulseType> types;
      for (const auto& it : items) types.insert(it.Type);
      if (types.size() > chosenTypes) {
        chosen = s;
        chosenTypes = types.size();
      }
    }
  }
  ASSERT_TRUE(chosen.has_value()) << "no candidate settings find an impulse on the served days";
  RecordProperty("impulse_va", std::to_string(chosen->VA));
  RecordProperty("impulse_da", std::to_string(chosen->DA));

  // ---- seeded before the start: the instrument's settings and the window ----
  {
    passet::FileRecord rec;
    rec.Impulse = *chosen;
    ASSERT_NO_FATAL_FAILURE(SeedInstrument(rec));
  }
  ASSERT_NO_FATAL_FAILURE(SeedWindow(15 * kMinuteMs, kRange));

  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(left, today, 30, 40));
  const uint64_t win = win_;
  std::this_thread::sleep_for(1s);  // the last history reply reaches the chart
  const e2e::Image before = Screenshot();

  // ---- "I": marks (not the series), kept in the settings file ----
  ASSERT_TRUE(display_.Key("i"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string cfg = ReadFile(dir_ + "/quilmon_config_w_1.json");
        return cfg.find("\"impulse_on\": true") != std::string::npos;
      },
      15s))
      << Log();
  EXPECT_NE(ReadFile(dir_ + "/quilmon_config_w_1.json").find("\"impulse_series\": false"),
            std::string::npos);

  // ---- each settled impulse has its label: a new solid patch of its type's colour just left
  // of its minute ----
  const auto expected = settled(ImpulsesOf(*chosen, left, started));
  ASSERT_FALSE(expected.empty());
  std::vector<int> found(expected.size(), 0);
  const auto marksShown = [&] {
    const e2e::Image after = Screenshot();
    const int64_t l = LeftEdge(NowMs(), kRange);
    bool all = true;
    for (size_t i = 0; i < expected.size(); ++i) {
      const col::Color c = expected[i].Type == impulse::ImpulseBullish ? col::Green : col::DeepRed;
      const int x = ext::ToInt32((expected[i].TS - static_cast<double>(l)) * kChartX1 /
                                 static_cast<double>(kRange));
      found[i] = NewSolid(before, after, c, x - 80, kChartY0, x + 4, kChartY1);
      all = all && found[i] >= 40;
    }
    return all;
  };
  const bool shown = WaitUntil(marksShown, 10s);
  for (size_t i = 0; i < expected.size(); ++i) {
    RecordProperty("mark_pixels_" + std::to_string(i), found[i]);
    EXPECT_GE(found[i], 40) << "impulse at " << ext::ToInt64(expected[i].TS) << " type "
                            << expected[i].Type;
  }
  EXPECT_TRUE(shown) << Log();

  CloseAndExpectCleanExit(win);
}

}  // namespace
