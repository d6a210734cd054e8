#include "core/market/candle.h"

#include <cmath>

namespace market {

double Candle::PricePercentMove() const {
  if (OpenPrice == 0.0f) {
    return 0.0;
  }
  const float move = ClosePrice / OpenPrice * 100.0f - 100.0f;
  return static_cast<double>(move);
}

}  // namespace market
