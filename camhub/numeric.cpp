/*
 * Checks for NaN and the limits before casting, since a cast is defined only for values in range.
 */
#include "camhub/numeric.h"

#include <cmath>
#include <limits>

int32_t saturate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

uint32_t saturate_to_uint32(double value) {
  // The negated test also catches NaN. So NaN, -0.5 and 0 all give 0, while 2.9 truncates to 2.
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}
