#pragma once
// The four-part key of an instrument and its text forms. The text form names the
// instrument's cache folder and preference file, so a key from the hub that could leave
// its folder is told apart by SafeForPaths.
#include <cstddef>
#include <string>
#include <string_view>

#include "modules/gob/gob.h"

namespace market {

struct Stock {
  std::string E;  // exchange
  std::string T;  // type code: "SP", "FU", "IF", "SH"
  std::string B;  // base asset
  std::string Q;  // quote asset

  // E_T_B_Q
  std::string String() const;
  // Long name of the type code; empty for an unknown code.
  std::string TString() const;
  const std::string& EString() const { return E; }
  const std::string& BString() const { return B; }
  const std::string& QString() const { return Q; }
  // "E TYPE B/Q", as the status bar shows it.
  std::string DescriptionName() const;
  bool Equal(const Stock& other) const;
  // All four fields empty (text form "___").
  bool IsEmpty() const;

  // False when a field holds '/', '\\', NUL or another control character, or is "." or
  // "..": such a key gets no cache folder and no preference file.
  bool SafeForPaths() const;

  bool operator==(const Stock&) const = default;
};

// A hash over the four fields, for lookups by instrument.
struct StockHash {
  size_t operator()(const Stock& s) const noexcept;
};

// Splits "E_T_B_Q" at every '_'; missing parts stay empty, parts after the fourth are dropped.
Stock NewStock(std::string_view text);

}  // namespace market

template <>
struct gob::Schema<market::Stock> {
  static constexpr std::string_view kName = "Stock";
  static constexpr auto kFields =
      gob::Fields(gob::Field("E", &market::Stock::E), gob::Field("T", &market::Stock::T),
                  gob::Field("B", &market::Stock::B), gob::Field("Q", &market::Stock::Q));
};
