/*
 * Parses and steps the values of menu commands. Identifiers of the form "prefix|number" are split,
 * checked and built again. Each up/down helper moves one setting by a step that depends on its
 * size, then clamps it to a range: timeframes, ruler cluster zones, the smart level period, the
 * series fee and the delta amount. None of them fails; the helpers return the value unchanged, or
 * a floor value, where they cannot move.
 */
#include "client/terminal/command_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "modules/ext/ext.h"

namespace client {

namespace {

// The reciprocal of ln 10: the natural log times this gives log10.
constexpr double kInvLn10 = 0.4342944819032518;

// a + b, or a itself where the sum leaves the int64 range.
int64_t AddOrKeep(int64_t a, int64_t b) {
  int64_t r = 0;
  // Uses the GCC/Clang builtin; on overflow r is discarded and the sum is not applied.
  return __builtin_add_overflow(a, b, &r) ? a : r;
}

}  // namespace

ext::Result<ModeParam> StringToModeParam(std::string_view text) {
  // The parameter is everything after the first bar: an instrument's text form may hold more.
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) {
    return {{},
            ext::NewError("неверный формат строки: ожидается 'префикс|число', получено: " +
                          std::string(text))};
  }
  // Example: "MODE|AB|7" gives prefix "MODE" and param "AB|7".
  ModeParam mp{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
  if (mp.prefix.empty()) return {{}, ext::NewError("моде не может быть пустым")};
  if (mp.param.empty()) return {{}, ext::NewError("параемтр часть не может быть пустой")};
  return {std::move(mp), {}};
}

ext::Result<uint32_t> ParamToUint32(std::string_view text) {
  auto fail = [&](const char* cause) {
    return ext::Result<uint32_t>{0, ext::NewError("ошибка преобразования '" + std::string(text) +
                                                  "' в число: strconv.ParseUint: parsing \"" +
                                                  std::string(text) + "\": " + cause)};
  };
  // from_chars alone would take a leading '-' for a signed type; digits are checked first.
  if (text.empty()) return fail("invalid syntax");
  // A sign, a space or any other non-digit is rejected before from_chars runs. "007" parses as 7,
  // and "4294967296" is out of range.
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return fail("invalid syntax");
  }
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec == std::errc::result_out_of_range) return fail("value out of range");
  if (ec != std::errc() || end != text.data() + text.size()) return fail("invalid syntax");
  return {v, {}};
}

std::string PID(std::string_view prefix, uint32_t number) {
  return std::string(prefix) + "|" + std::to_string(number);
}

int64_t NextTimeframe(int64_t tf) {
  // The step grows with the timeframe: under an hour it is a minute, so 59 minutes becomes one
  // hour; then it is an hour, a day, or a week capped at kLongestTimeframe.
  if (tf >= kLongestTimeframe) return tf;
  if (tf >= ext::kWeekMs) return std::min(tf + ext::kWeekMs, kLongestTimeframe);
  if (tf >= ext::kDayMs) return tf + ext::kDayMs;
  if (tf >= ext::kHourMs) return tf + ext::kHourMs;
  return AddOrKeep(tf, ext::kMinuteMs);
}

int64_t PrevTimeframe(int64_t tf) {
  // The same steps in reverse, chosen from twice the unit so the two helpers meet: one hour
  // becomes 59 minutes and one day becomes 23 hours. Below two minutes the value stays.
  if (tf >= 2 * ext::kWeekMs) return tf - ext::kWeekMs;
  if (tf >= 2 * ext::kDayMs) return tf - ext::kDayMs;
  if (tf >= 2 * ext::kHourMs) return tf - ext::kHourMs;
  if (tf >= 2 * ext::kMinuteMs) return tf - ext::kMinuteMs;
  return tf;
}

double ClusterZonesUp(double z) {
  // Steps of 1 below 5 and of 5 from there, capped at 20: 4 to 5, then 10, 15, 20. Going down, 10
  // goes to 5, then 4, and the floor is 0, which ChartTools reads as Fibonacci bands.
  z += z < 5 ? 1 : 5;
  return z > 20 ? 20 : z;
}

double ClusterZonesDown(double z) {
  z -= z <= 5 ? 1 : 5;
  return z < 0 ? 0 : z;
}

SmartLevelPeriod SmartLevelPeriodUp(SmartLevelPeriod p) {
  p.count = AddOrKeep(p.count, 1);
  // Reaching a full larger unit moves to one of it: 59 minutes up gives one hour, 23 hours gives
  // one day, 6 days one week. Weeks stop at 4.
  if (p.unit == ext::kMinuteMs && p.count >= 60) return {1, ext::kHourMs};
  if (p.unit == ext::kHourMs && p.count >= 24) return {1, ext::kDayMs};
  if (p.unit == ext::kDayMs && p.count >= 7) return {1, ext::kWeekMs};
  if (p.unit == ext::kWeekMs && p.count >= 4) p.count = 4;
  return p;
}

SmartLevelPeriod SmartLevelPeriodDown(SmartLevelPeriod p) {
  p.count = AddOrKeep(p.count, -1);
  if (p.count > 0) return p;
  // Dropping below one moves to the largest count of the unit beneath: one hour down gives 59
  // minutes.
  if (p.unit == ext::kHourMs) return {59, ext::kMinuteMs};
  if (p.unit == ext::kDayMs) return {23, ext::kHourMs};
  if (p.unit == ext::kWeekMs) return {6, ext::kDayMs};
  // Minutes, and any unit a hand-edited file may hold: the count never reaches 0.
  p.count = 1;
  return p;
}

SmartLevelPeriod SmartLevelNextUnit(SmartLevelPeriod p) {
  // The count is kept as it is, so 30 minutes becomes 30 hours. A unit outside the four stays
  // unchanged.
  if (p.unit == ext::kMinuteMs) {
    p.unit = ext::kHourMs;
  } else if (p.unit == ext::kHourMs) {
    p.unit = ext::kDayMs;
  } else if (p.unit == ext::kDayMs) {
    p.unit = ext::kWeekMs;
  } else if (p.unit == ext::kWeekMs) {
    p.unit = ext::kMinuteMs;
  }
  return p;
}

// At 0.5 and above the step is 0.1, below it 0.01: 0.49 goes up to 0.5, and 0.5 goes down to 0.49.
double SeriesFeeUp(double fee) { return fee >= 0.5 ? fee + 0.1 : fee + 0.01; }

double SeriesFeeDown(double fee) {
  fee = fee > 0.5 ? fee - 0.1 : fee - 0.01;
  return fee < 0 ? 0 : fee;
}

namespace {

// 10 to the power of the whole part of log10(amount); 1 for amounts below 10 (also below 1,
// where the power would be a fraction and the step would never move).
double DecadeOf(double amount) {
  // A NaN also fails the comparison and gets 1.
  if (!(amount >= 10)) return 1;
  const double e = std::trunc(std::log(amount) * kInvLn10);
  return std::pow(10.0, e);
}

}  // namespace

double DeltaAmountUp(double amount) {
  // Example: 35 steps by 10 to 45, 250 by 100 to 350, and 5 by 1 to 6. A non-finite amount
  // restarts at 1.
  if (!std::isfinite(amount)) return 1;
  return amount + DecadeOf(amount);
}

double DeltaAmountDown(double amount) {
  if (!std::isfinite(amount) || amount < 1) return 1;
  const double p = DecadeOf(amount);
  // An amount equal to its own decade steps down by a tenth of it, so it lands just under that
  // power instead of at zero. Other amounts lose a whole decade: 250 gives 150. Results never go
  // below 1.
  amount -= std::trunc(amount) == p ? std::floor(p / 10) : p;
  return amount < 1 ? 1 : amount;
}

}  // namespace client
