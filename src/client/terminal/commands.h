#pragma once
// The numbered commands shared by the status bar, the menu and the hot keys. A clickable
// object carries "Mode|<number>" as its identifier; the numbers are part of that text and
// never change.
#include <cstdint>
#include <string>

namespace client {

enum class Command : uint32_t {
  TimeAuto = 0,
  PriceAuto = 1,
  Crosshair = 2,
  SmartCandles = 3,
  Quote = 4,
  VolumeFilter = 5,
  RayLine = 6,
  RulerChartAuto = 7,
  RulerClusterMode = 8,
  ClusterZonesUp = 9,
  ClusterZonesDown = 10,
  Forecast1 = 11,  // off, on, on with series, off
  Forecast1Series = 12,
  Forecast1Tuning = 13,
  Forecast1Stop = 14,
  Forecast2 = 15,
  Forecast2Series = 16,
  Forecast2Tuning = 17,
  Forecast2Stop = 18,
  SmartLevels = 19,
  SmartLevelPeriodUp = 20,
  SmartLevelPeriodDown = 21,
  SmartLevelUnit = 22,
  LevelZone = 23,
  Predictions = 24,
  PredictionDepthUp = 25,
  PredictionDepthDown = 26,
  PredictionIntersectionMode = 27,
  PredictionShowBack = 28,
  PredictionFilter = 29,
  PredictionRealTime = 30,
  PredictionFilterCountUp = 31,
  PredictionFilterCountDown = 32,
  PredictionFilterDeviationUp = 33,
  PredictionFilterDeviationDown = 34,
  Impulses = 35,  // off, on, on with series, off
  ImpulseSeries = 36,
  ImpulseHourMode = 37,
  ImpulsePeriodUp = 38,
  ImpulsePeriodDown = 39,
  ImpulseTuning = 40,
  ImpulseStop = 41,
  Dma1 = 42,
  Dma1Levels = 43,
  Dma1Crosshair = 44,
  Dma2 = 45,
  Dma2Levels = 46,
  Dma2Crosshair = 47,
  Absorb = 48,
  AbsorbQuote = 49,
  AbsorbLevels = 50,
  AbsorbCrosshair = 51,
  DeltaSearch = 52,
  DeltaSearchMinutesUp = 53,
  DeltaSearchMinutesDown = 54,
  DeltaSearchAmountUp = 55,
  DeltaSearchAmountDown = 56,
  DeltaSearchAmountTimes10 = 57,
  DeltaSearchAmountDiv10 = 58,
  DeltaSearchQuote = 59,
  SeriesFeeUp = 60,
  SeriesFeeDown = 61,
};

// Numbers above this one name no command.
inline constexpr Command kLastCommand = Command::SeriesFeeDown;

// "Mode|<number>": the identifier of the object that runs the command.
std::string CommandID(Command c);

}  // namespace client
