/*
 * Tells the gob encoder how to write and read every type that config/<instrument>.conf holds, from
 * points up to the whole record. It also wraps the encoder and decoder in the three entry points
 * declared in passet_file.h. Each schema pairs a member with the name it carries in the encoded
 * record and gives the type's own name. Nested members (a ruler's Line and Cluster, a Cluster's
 * items, the zone's items, the weight sections) go through their own schemas, so every type
 * reachable from the record has one here.
 */
#include "client/passet/passet_file.h"

#include <string>
#include <utility>

#include "modules/gob/gob.h"
#include "modules/gobutils/gobutils.h"

// Base geometry of drawn lines and rulers: a Line is two Points, Origin and Target.
template <>
struct gob::Schema<base::Point> {
  using T = base::Point;
  static constexpr std::string_view kName = "Point";
  static constexpr auto kFields = gob::Fields(gob::Field("X", &T::X), gob::Field("Y", &T::Y));
};

template <>
struct gob::Schema<base::Line> {
  using T = base::Line;
  static constexpr std::string_view kName = "Line";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Origin", &T::Origin), gob::Field("Target", &T::Target));
};

// Forecast and Forecast2 of the record share this schema. StepMin, DepthMin and the texts StepStr
// and DepthStr are stored as separate fields, and nothing here derives one from the other.
template <>
struct gob::Schema<passet::ForecastPref> {
  using T = passet::ForecastPref;
  static constexpr std::string_view kName = "ForecastPref";
  static constexpr auto kFields =
      gob::Fields(gob::Field("StepMin", &T::StepMin), gob::Field("DepthMin", &T::DepthMin),
                  gob::Field("TS", &T::TS), gob::Field("Reverse", &T::Reverse),
                  gob::Field("StepStr", &T::StepStr), gob::Field("DepthStr", &T::DepthStr));
};

// Tuned and TFCount are stored beside the tuned values. A file with TFCount 0 makes GetImpulse
// answer DefaultImpulse() whatever the other fields hold.
template <>
struct gob::Schema<passet::ImpulsePref> {
  using T = passet::ImpulsePref;
  static constexpr std::string_view kName = "ImpulsePref";
  static constexpr auto kFields = gob::Fields(
      gob::Field("Tuned", &T::Tuned), gob::Field("TFCount", &T::TFCount),
      gob::Field("Hour", &T::Hour), gob::Field("WAP", &T::WAP), gob::Field("VC", &T::VC),
      gob::Field("VA", &T::VA), gob::Field("DC", &T::DC), gob::Field("DA", &T::DA));
};

// ID is written with each line, so an entry keeps its identity across a Save and a later Load.
template <>
struct gob::Schema<passet::LineDraw> {
  using T = passet::LineDraw;
  static constexpr std::string_view kName = "LineDraw";
  static constexpr auto kFields =
      gob::Fields(gob::Field("ID", &T::ID), gob::Field("Line", &T::Line));
};

template <>
struct gob::Schema<passet::ClusterItem> {
  using T = passet::ClusterItem;
  static constexpr std::string_view kName = "ClusterItem";
  static constexpr auto kFields =
      gob::Fields(gob::Field("PriceBegin", &T::PriceBegin), gob::Field("PriceEnd", &T::PriceEnd),
                  gob::Field("Delta", &T::Delta), gob::Field("DeltaQuote", &T::DeltaQuote));
};

// A ruler's profile; the whole Cluster, Items included, is written inside each RulerDraw rather
// than kept apart.
template <>
struct gob::Schema<passet::Cluster> {
  using T = passet::Cluster;
  static constexpr std::string_view kName = "Cluster";
  static constexpr auto kFields = gob::Fields(
      gob::Field("DontUpdate", &T::DontUpdate), gob::Field("LastUpdateTS", &T::LastUpdateTS),
      gob::Field("SummDelta", &T::SummDelta), gob::Field("SummDeltaQuote", &T::SummDeltaQuote),
      gob::Field("Items", &T::Items));
};

template <>
struct gob::Schema<passet::RulerDraw> {
  using T = passet::RulerDraw;
  static constexpr std::string_view kName = "RulerDraw";
  static constexpr auto kFields = gob::Fields(
      gob::Field("ID", &T::ID), gob::Field("Line", &T::Line), gob::Field("Cluster", &T::Cluster),
      gob::Field("ClusterX", &T::ClusterX), gob::Field("IsAuto", &T::IsAuto));
};

template <>
struct gob::Schema<passet::SmartLevelItem> {
  using T = passet::SmartLevelItem;
  static constexpr std::string_view kName = "SmartLevelItem";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Show", &T::Show), gob::Field("MaxSmartDelta", &T::MaxSmartDelta),
                  gob::Field("MaxSmartVolume", &T::MaxSmartVolume),
                  gob::Field("SmartPrice", &T::SmartPrice), gob::Field("SmartTS", &T::SmartTS),
                  gob::Field("Name", &T::Name), gob::Field("IsDash", &T::IsDash),
                  gob::Field("Segment", &T::Segment), gob::Field("Gap", &T::Gap));
};

// LeftZoneI and RightZoneI are written as they stand, independently of ZoneItems.
template <>
struct gob::Schema<passet::SmartLevelZone> {
  using T = passet::SmartLevelZone;
  static constexpr std::string_view kName = "SmartLevelZone";
  static constexpr auto kFields =
      gob::Fields(gob::Field("ON", &T::ON), gob::Field("LeftZoneI", &T::LeftZoneI),
                  gob::Field("RightZoneI", &T::RightZoneI), gob::Field("ZoneItems", &T::ZoneItems));
};

// Each deviation carries its own On flag; SwapPredictionDeviationsOn addresses entries by their
// position in this list.
template <>
struct gob::Schema<passet::PredDev> {
  using T = passet::PredDev;
  static constexpr std::string_view kName = "PredDev";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Deviation", &T::Deviation), gob::Field("On", &T::On));
};

template <>
struct gob::Schema<passet::Prediction> {
  using T = passet::Prediction;
  static constexpr std::string_view kName = "Prediction";
  // Values are written as the record holds them; the step bounds such as kDeptchMax apply only in
  // the setters. RealTime is stored too, although its setter does not save, so it reaches the file
  // with the next save of any kind.
  static constexpr auto kFields =
      gob::Fields(gob::Field("On", &T::On), gob::Field("Deptch", &T::Deptch),
                  gob::Field("Deviations", &T::Deviations),
                  gob::Field("IntersectionMode", &T::IntersectionMode),
                  gob::Field("IntersectionForce", &T::IntersectionForce),
                  gob::Field("ShowBack", &T::ShowBack), gob::Field("FilterOn", &T::FilterOn),
                  gob::Field("RealTime", &T::RealTime), gob::Field("FilterCount", &T::FilterCount),
                  gob::Field("FilterDeviation", &T::FilterDeviation));
};

// Dma1 and Dma2 of WPref share this schema.
template <>
struct gob::Schema<passet::DmaPref> {
  using T = passet::DmaPref;
  static constexpr std::string_view kName = "DmaPref";
  static constexpr auto kFields =
      gob::Fields(gob::Field("On", &T::On), gob::Field("ShowLevels", &T::ShowLevels),
                  gob::Field("ShowCrosshair", &T::ShowCrosshair),
                  gob::Field("DepthMin", &T::DepthMin), gob::Field("DepthStr", &T::DepthStr));
};

template <>
struct gob::Schema<passet::AbsorbPref> {
  using T = passet::AbsorbPref;
  static constexpr std::string_view kName = "AbsorbPref";
  static constexpr auto kFields = gob::Fields(
      gob::Field("On", &T::On), gob::Field("IsQuote", &T::IsQuote),
      gob::Field("ShowLevels", &T::ShowLevels), gob::Field("ShowCrosshair", &T::ShowCrosshair),
      gob::Field("Depth", &T::Depth), gob::Field("DepthStr", &T::DepthStr));
};

template <>
struct gob::Schema<passet::DeltaSearchPref> {
  using T = passet::DeltaSearchPref;
  static constexpr std::string_view kName = "DeltaSearchPref";
  static constexpr auto kFields =
      gob::Fields(gob::Field("On", &T::On), gob::Field("IsQuote", &T::IsQuote),
                  gob::Field("Min", &T::Min), gob::Field("Amount", &T::Amount));
};

// The two Dma sections, Absorb and DeltaSearch are reachable only through WPref, so a file without
// WPref leaves all four at their fresh defaults.
template <>
struct gob::Schema<passet::WeightPref> {
  using T = passet::WeightPref;
  static constexpr std::string_view kName = "WeightPref";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Dma1", &T::Dma1), gob::Field("Dma2", &T::Dma2),
                  gob::Field("Absorb", &T::Absorb), gob::Field("DeltaSearch", &T::DeltaSearch));
};

// Both forms write the same bytes: a section held in place is written as a reference that is
// there.
template <template <class> class Held>
struct gob::Schema<passet::Sections<Held>> {
  using T = passet::Sections<Held>;
  // Field order follows Sections. Prediction and WPref are the only fields whose C++ type differs
  // between Record (plain) and FileRecord (std::optional).
  static constexpr std::string_view kName = "PAsset";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Stock", &T::Stock), gob::Field("Forecast", &T::Forecast),
                  gob::Field("Forecast2", &T::Forecast2), gob::Field("Impulse", &T::Impulse),
                  gob::Field("LinesDraw", &T::LinesDraw), gob::Field("RulersDraw", &T::RulersDraw),
                  gob::Field("SmartLevelZone", &T::SmartLevelZone),
                  gob::Field("Prediction", &T::Prediction), gob::Field("WPref", &T::WPref));
};

namespace passet {

ext::Result<std::vector<uint8_t>> EncodeFile(const FileRecord& rec) {
  // Any encoder error comes back in the result; nothing is logged here.
  return gobutils::Encode(rec);
}

ext::Result<std::vector<uint8_t>> EncodeFile(const Record& rec) { return gobutils::Encode(rec); }

// Always decodes into the optional form, so a file lacking Prediction or WPref still decodes and
// shows them as empty. The caller decides what to keep when err is set.
ext::Result<FileRecord> DecodeFile(std::span<const uint8_t> data) {
  return gobutils::Decode<FileRecord>(data);
}

}  // namespace passet
