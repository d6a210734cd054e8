#pragma once
// Depth of every kind of object the main window's views hold; a larger value lies in front
// (the window's depth range is -10..10). Objects of one kind share a layer; an overlay lies in
// front of or behind the others by the layer it names.

namespace client::layer {

// Chart background, ruler cluster bands, the date labels except the last.
inline constexpr float kBackground = -2;
// Fibonacci lines and labels, time tick lines, the last date label, ruler cluster bounds,
// the level zone's bounds.
inline constexpr float kGrid = -1;
// The price axis separator; prediction lines.
inline constexpr float kAxis = 0;
// Volume bars (their value labels lie one layer up, drawn by the view).
inline constexpr float kVolumes = 1;
// Candles (wicks, ticks and labels around it are placed by the view).
inline constexpr float kCandles = 2;
// Marks where prediction lines cross.
inline constexpr float kIntersections = 2.5f;
// Percentages of the forecast series.
inline constexpr float kSeriesPercents = 2.8f;
// Indicator overlays: forecasts, prediction labels, moving averages and absorption with their
// levels, delta search, impulses, smart levels and the level zone.
inline constexpr float kIndicators = 3;
// The status bar and the loading view's texts.
inline constexpr float kStatusBar = 3;
inline constexpr float kLoading = 3;
// Crosshair lines; labels of weight levels that are not level lines.
inline constexpr float kCrosshair = 4;
// The last price's line and label.
inline constexpr float kLastPrice = 5;
// Crosshair labels, drawn lines and rulers with their texts, tuning banners, series totals,
// the status bar's message line.
inline constexpr float kTools = 6;
// Every object of the menu view.
inline constexpr float kMenu = 8;

}  // namespace client::layer
