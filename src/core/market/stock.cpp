#include "core/market/stock.h"

#include <functional>

namespace market {

namespace {

bool FieldSafeForPaths(const std::string& f) {
  if (f == "." || f == "..") {
    return false;
  }
  for (const char ch : f) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string Stock::String() const { return E + "_" + T + "_" + B + "_" + Q; }

std::string Stock::TString() const {
  if (T == "SP") return "SPOT";
  if (T == "FU") return "FUTURE";
  if (T == "IF") return "INV.FUT";
  if (T == "SH") return "SHARES";
  return "";
}

std::string Stock::DescriptionName() const { return E + " " + TString() + " " + B + "/" + Q; }

bool Stock::Equal(const Stock& other) const {
  return E == other.E && T == other.T && B == other.B && Q == other.Q;
}

bool Stock::IsEmpty() const { return String() == "___"; }

bool Stock::SafeForPaths() const {
  return FieldSafeForPaths(E) && FieldSafeForPaths(T) && FieldSafeForPaths(B) &&
         FieldSafeForPaths(Q);
}

size_t StockHash::operator()(const Stock& s) const noexcept {
  size_t h = 0;
  for (const std::string* f : {&s.E, &s.T, &s.B, &s.Q}) {
    // Each field on its own: where the fields end counts, not only their joined text.
    h ^= std::hash<std::string>{}(*f) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

Stock NewStock(std::string_view text) {
  Stock s;
  std::string* fields[] = {&s.E, &s.T, &s.B, &s.Q};
  size_t start = 0;
  for (std::string* f : fields) {
    const size_t end = text.find('_', start);
    if (end == std::string_view::npos) {
      f->assign(text.substr(start));
      break;
    }
    f->assign(text.substr(start, end - start));
    start = end + 1;
  }
  return s;
}

}  // namespace market
