// Response of the committed decimation-chain tables against the figures of their rows.
//
// Frequencies are fractions of the stage's input sample rate. How the figures are read:
// - "DC gain" is sum(taps), the table's own gain (the chain's c(1+j) storage is not included).
// - The passband [0, fp] swings around 1.0; its ripple is 20*log10(max|H| / min|H|) over [0, fp],
//   with fp the passband edge the table was designed with. DC sits at a ripple extreme, which is
//   why the DC figure differs from 1.0 by about the ripple's half-width.
// - "-3 dB at f": the first frequency where |H| falls to 10^(-3/20) of the nominal gain 1.0.
// - "60 dB from f1, 78 dB from f2": |H| <= 10^(-60/20) on [f1, 0.5], |H| <= 10^(-78/20) on
//   [f2, 0.5], relative to 1.0.
// H(f) is evaluated in double precision directly from the float taps, on 2^16 + 1 points over
// [0, 0.5] plus the band edges themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "engine/FilterTables.h"

namespace {

constexpr int gridIntervals = 1 << 16;
constexpr double dcTolerance = 0.002;
constexpr double minus3DbTolerance = 0.0005;

struct TableCase {
    const char* name;
    const TFilterTable* table;
    const float* taps;  // the array the table must point to
    int declaredLen;    // the array's declared length
    int tapsLen;
    int down;
    double dcGain;
    double minus3DbAt;
    double rippleDb;
    double passbandEdge;  // fp used by the design
    double stop60From;
    double stop78From;
    double stop78Db;  // 78, or the level the length allows where it cannot reach 78
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

const TableCase tableCases[] = {
    {"Decim8", &Decim8Table, Decim8Taps, static_cast<int>(std::size(Decim8Taps)), 252, 8, 1.0297,
     0.1118, 0.5, 0.1094, 0.1226, 0.1237, 78.0},
    {"Decim6", &Decim6Table, Decim6Taps, static_cast<int>(std::size(Decim6Taps)), 378, 6, 1.0299,
     0.0745, 0.5, 0.0729, 0.0818, 0.0825, 78.0},
    {"Decim4", &Decim4Table, Decim4Taps, static_cast<int>(std::size(Decim4Taps)), 115, 4, 1.1192,
     0.1062, 2.1, 0.1030, 0.1238, 0.1250, 78.0},
    // 120 taps with 2.1 dB ripple and -3 dB at 0.1505 cannot reach 78 dB from 0.1666: the best
    // such design gives about 73.5 dB there while keeping 61 dB on [0.1657, 0.1666].
    {"Decim3", &Decim3Table, Decim3Taps, static_cast<int>(std::size(Decim3Taps)), 120, 3, 0.8789,
     0.1505, 2.1, 0.1485, 0.1657, 0.1666, 73.0},
    {"Decim2", &Decim2Table, Decim2Taps, static_cast<int>(std::size(Decim2Taps)), 115, 2, 1.1096,
     0.2313, 1.9, 0.2290, 0.2487, 0.2500, 78.0},
    {"Final", &FinalTable, FinalTaps, static_cast<int>(std::size(FinalTaps)), 252, 1, 0.9737,
     0.3622, 0.46, 0.3597, 0.3726, 0.3738, 78.0},
};

// |H(f)| of the float taps, accumulated in double with a rotating phasor.
double magnitudeAt(const float* taps, int tapsLen, double f) {
    const double step = 2.0 * std::numbers::pi * f;
    const double stepCos = std::cos(step);
    const double stepSin = std::sin(step);
    double phaseCos = 1.0, phaseSin = 0.0, re = 0.0, im = 0.0;
    for (int i = 0; i < tapsLen; ++i) {
        re += taps[i] * phaseCos;
        im -= taps[i] * phaseSin;
        const double nextCos = phaseCos * stepCos - phaseSin * stepSin;
        phaseSin = phaseSin * stepCos + phaseCos * stepSin;
        phaseCos = nextCos;
    }
    return std::hypot(re, im);
}

double gridFrequency(int k) { return 0.5 * k / gridIntervals; }

double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }

class FilterTableResponse : public testing::TestWithParam<TableCase> {};

TEST_P(FilterTableResponse, MeetsItsRow) {
    const TableCase& c = GetParam();

    ASSERT_EQ(c.table->Taps, c.taps);
    ASSERT_EQ(c.declaredLen, c.tapsLen);
    ASSERT_EQ(c.table->TapsLen, c.tapsLen);
    EXPECT_EQ(c.table->Down, c.down);

    const float* taps = c.taps;
    const int n = c.tapsLen;
    for (int i = 0; i < n / 2; ++i) {
        ASSERT_EQ(taps[i], taps[n - 1 - i]) << "tap " << i << " breaks the symmetry";
    }

    double dcGain = 0.0;
    for (int i = 0; i < n; ++i) dcGain += taps[i];
    EXPECT_NEAR(dcGain, c.dcGain, dcTolerance);

    std::vector<double> magnitude(gridIntervals + 1);
    for (int k = 0; k <= gridIntervals; ++k) {
        magnitude[k] = magnitudeAt(taps, n, gridFrequency(k));
    }

    // First fall through the half-power level, refined between the two grid points around it.
    const double halfPower = std::pow(10.0, -3.0 / 20.0);
    const auto firstBelow =
        std::find_if(magnitude.begin(), magnitude.end(), [&](double m) { return m < halfPower; });
    ASSERT_NE(firstBelow, magnitude.end());
    ASSERT_NE(firstBelow, magnitude.begin());
    const int k3 = static_cast<int>(firstBelow - magnitude.begin());
    double above = gridFrequency(k3 - 1), below = gridFrequency(k3);
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (above + below);
        (magnitudeAt(taps, n, mid) >= halfPower ? above : below) = mid;
    }
    EXPECT_NEAR(0.5 * (above + below), c.minus3DbAt, minus3DbTolerance);

    // Passband [0, fp], its edge included.
    double passMax = magnitudeAt(taps, n, c.passbandEdge), passMin = passMax;
    for (int k = 0; gridFrequency(k) <= c.passbandEdge; ++k) {
        passMax = std::max(passMax, magnitude[k]);
        passMin = std::min(passMin, magnitude[k]);
    }
    EXPECT_LE(toDb(passMax / passMin), c.rippleDb);

    // Peak on [from, 0.5], the edge included.
    auto stopbandPeak = [&](double from) {
        double peak = magnitudeAt(taps, n, from);
        for (int k = gridIntervals; k >= 0 && gridFrequency(k) >= from; --k) {
            peak = std::max(peak, magnitude[k]);
        }
        return peak;
    };
    EXPECT_LE(toDb(stopbandPeak(c.stop60From)), -60.0) << "from " << c.stop60From;
    EXPECT_LE(toDb(stopbandPeak(c.stop78From)), -c.stop78Db) << "from " << c.stop78From;
}

INSTANTIATE_TEST_SUITE_P(DecimationChain, FilterTableResponse, testing::ValuesIn(tableCases),
                         [](const testing::TestParamInfo<TableCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// The /6 stage runs as its two factors: their cascade must be the table.
TEST(FilterTables, Decim6FactorsMakeTheTable) {
    const int first = static_cast<int>(std::size(Decim6FirstTaps));
    const int second = static_cast<int>(std::size(Decim6SecondTaps));
    ASSERT_EQ(first + 2 * (second - 1), 378);
    for (int n = 0; n < 378; ++n) {
        double sum = 0.0;
        for (int q = 0; q < second; ++q) {
            const int i = n - 2 * q;
            if (i >= 0 && i < first)
                sum += static_cast<double>(Decim6FirstTaps[i]) * Decim6SecondTaps[q];
        }
        ASSERT_NEAR(Decim6Taps[n], sum, 1e-8) << n;
    }
}
