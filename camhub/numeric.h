// Floating-point to integer conversions as the box's ARM processor makes them:
// truncation toward zero, saturation at the type's limits, NaN as 0. C++ leaves
// out-of-range conversions undefined, and values from the network or from the
// camera's reports can be anything.
#pragma once

#include <cstdint>

int32_t saturate_to_int32(double value);
uint32_t saturate_to_uint32(double value);
