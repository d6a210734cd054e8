#include "client/pglobal/pglobal_file.h"

#include <string>
#include <utility>

#include "modules/gob/gob.h"
#include "modules/gobutils/gobutils.h"

namespace pglobal {
namespace {

// Only the active instrument travels; the menu filter and the data start stay in memory.
struct WireActive {
  market::Stock Stock;
};

struct WireRecord {
  std::optional<pglobal::Window> Win;
  std::optional<pglobal::Stat> Stat;
  std::optional<pglobal::TF> TF;
  std::optional<pglobal::Mode> Mode;
  std::optional<WireActive> Act;
};

}  // namespace
}  // namespace pglobal

template <>
struct gob::Schema<pglobal::WireActive> {
  using T = pglobal::WireActive;
  static constexpr std::string_view kName = "Active";
  static constexpr auto kFields = gob::Fields(gob::Field("Stock", &T::Stock));
};

template <>
struct gob::Schema<pglobal::Window> {
  using T = pglobal::Window;
  static constexpr std::string_view kName = "Window";
  static constexpr auto kFields =
      gob::Fields(gob::Field("ID", &T::ID), gob::Field("X", &T::X), gob::Field("Y", &T::Y),
                  gob::Field("W", &T::W), gob::Field("H", &T::H));
};

template <>
struct gob::Schema<pglobal::Stat> {
  using T = pglobal::Stat;
  static constexpr std::string_view kName = "Stat";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Sort", &T::Sort), gob::Field("Time", &T::Time),
                  gob::Field("Type", &T::Type), gob::Field("Filter", &T::Filter));
};

// timePoint, pricePoint and priceRange are not stored.
template <>
struct gob::Schema<pglobal::TF> {
  using T = pglobal::TF;
  static constexpr std::string_view kName = "TF";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Timeframe", &T::Timeframe), gob::Field("TimeAuto", &T::TimeAuto),
                  gob::Field("PriceAuto", &T::PriceAuto), gob::Field("TimeRange", &T::TimeRange));
};

// The crosshair position is not stored.
template <>
struct gob::Schema<pglobal::Mode> {
  using T = pglobal::Mode;
  static constexpr std::string_view kName = "Mode";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Menu", &T::Menu), gob::Field("CrossHair", &T::CrossHair),
                  gob::Field("SmartCandle", &T::SmartCandle), gob::Field("Quote", &T::Quote),
                  gob::Field("VolumeFilter", &T::VolumeFilter), gob::Field("RayLine", &T::RayLine),
                  gob::Field("ForecastOn", &T::ForecastOn),
                  gob::Field("ForecastSeriesMode", &T::ForecastSeriesMode),
                  gob::Field("ForecastOn2", &T::ForecastOn2),
                  gob::Field("ForecastSeriesMode2", &T::ForecastSeriesMode2));
};

template <>
struct gob::Schema<pglobal::WireRecord> {
  using T = pglobal::WireRecord;
  static constexpr std::string_view kName = "PGlobal";
  static constexpr auto kFields = gob::Fields(
      gob::Field("Win", &T::Win), gob::Field("Stat", &T::Stat), gob::Field("TF", &T::TF),
      gob::Field("Mode", &T::Mode), gob::Field("Act", &T::Act));
};

namespace pglobal {
namespace {

// Drops what the file does not hold, so an encoded section equals what a reload gives.
pglobal::TF Stored(pglobal::TF tf) {
  return pglobal::TF{tf.Timeframe, tf.TimeAuto, tf.PriceAuto, 0, tf.TimeRange, 0, 0};
}

pglobal::Mode Stored(pglobal::Mode m) {
  m.croosHairTime = 0;
  m.crossHairPrice = 0;
  return m;
}

}  // namespace

ext::Result<std::vector<uint8_t>> EncodeFile(const FileRecord& rec) {
  WireRecord w;
  w.Win = rec.Win;
  w.Stat = rec.Stat;
  if (rec.TF) w.TF = Stored(*rec.TF);
  if (rec.Mode) w.Mode = Stored(*rec.Mode);
  if (rec.Act) {
    w.Act = WireActive{rec.Act->Stock};
  }
  return gobutils::Encode(w);
}

ext::Result<FileRecord> DecodeFile(std::span<const uint8_t> data) {
  auto dec = gobutils::Decode<WireRecord>(data);
  WireRecord& w = dec.value;
  ext::Result<FileRecord> out;
  out.err = dec.err;
  FileRecord& f = out.value;
  f.Win = w.Win;
  f.Stat = w.Stat;
  if (w.TF) f.TF = Stored(*w.TF);
  if (w.Mode) f.Mode = Stored(*w.Mode);
  if (w.Act) {
    f.Act = pglobal::Active{std::move(w.Act->Stock), market::Stock{}, 0};
  }
  return out;
}

}  // namespace pglobal
