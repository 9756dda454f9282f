// Filter spectra as a fresh passband designer gives them, for tests that check what a chain or a
// demodulator designed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/Sdr.h"

namespace testsupport {

// The 2048-bin filter spectrum of `mode` for the edges (fractions of 24000 Hz).
inline std::vector<tvipp::Cf32> Designed(int32_t mode, double high, double low) {
    TSDR sdr;
    std::vector<tvipp::Cf32> s(2048);
    EXPECT_TRUE(sdr.DesignPassband(mode, s.data(), 2048, high, low, 11));
    return s;
}

// Bit for bit.
inline bool Equal(const tvipp::AlignedArray<tvipp::Cf32>& a, const std::vector<tvipp::Cf32>& b) {
    return std::equal(b.begin(), b.end(), a.data());
}

}  // namespace testsupport
