// The spectrum window's default passband of each mode, as the tests' rigs set it: Hz from the
// carrier, by mode number (1 AM, 2 ECSS, 3 FM, 4 LSB, 5 USB, 6 CW; 0 unused).
#pragma once

#include <cstdint>

struct TTestPassband {
    int32_t low, high;
};

inline constexpr TTestPassband DefaultPassbands[7] = {
    {0, 0}, {130, 6000}, {130, 6000}, {180, 6000}, {220, 2800}, {220, 2800}, {130, 250}};
