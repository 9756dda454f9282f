/*
 * Builds the 256-entry waterfall colour table from fixed anchor colours and searches it.
 * BuildWaterfallPalette merges the two anchor tables into one knot list, runs MonotoneCubic over
 * each colour channel separately, holds the result close to the straight lines between the 17
 * rows, and writes the anchors back last. NearestPaletteIndex finds the entry closest to a given
 * colour; WaterfallFillIndex applies it to a built palette and keeps the answer.
 */
#include "display/Palette.h"

#include <cmath>
#include <cstddef>
#include <vector>

const std::array<TPaletteAnchor, 17> WaterfallPaletteRows = {{
    {0, {0, 0, 0}},
    {16, {3, 8, 50}},
    {32, {10, 18, 84}},
    {48, {21, 30, 110}},
    {64, {33, 43, 131}},
    {80, {46, 57, 149}},
    {96, {62, 72, 164}},
    {112, {78, 88, 178}},
    {128, {95, 104, 190}},
    {144, {113, 121, 200}},
    {160, {131, 139, 210}},
    {176, {151, 158, 219}},
    {192, {171, 176, 228}},
    {208, {191, 196, 235}},
    {224, {212, 215, 243}},
    {240, {234, 236, 250}},
    {255, {255, 255, 255}},
}};

namespace {

// The blue ramp starts much steeper than the first stretch's straight line (entry 8 reads 28
// where the line from 0 to 16 gives 25); these pin it.
constexpr std::array<TPaletteAnchor, 4> SteepStart = {{
    {1, {0, 0, 4}},
    {2, {0, 1, 8}},
    {4, {0, 2, 15}},
    {8, {1, 4, 28}},
}};

// Measured against the 17 rows alone, without SteepStart: at entry 8 the blue line gives 25, so 22
// to 28 is allowed and the pinned 28 just fits.
constexpr int MaxDeviation = 3;  // levels from the straight line between neighbouring rows

uint8_t Channel(const TRgb& c, int channel) {
    return channel == 0 ? c.R : channel == 1 ? c.G : c.B;
}
void SetChannel(TRgb& c, int channel, uint8_t v) {
    (channel == 0 ? c.R : channel == 1 ? c.G : c.B) = v;
}

// Monotone piecewise-cubic Hermite interpolation (Fritsch-Carlson slopes, weighted harmonic
// mean inside, the three-point formula at the ends): never overshoots the knots, so each
// channel rises without ripples.
std::vector<double> MonotoneCubic(const std::vector<double>& x, const std::vector<double>& y,
                                  int count) {
    // x must rise strictly and hold at least three points: h is a divisor and the end slopes read
    // two intervals.
    const std::size_t n = x.size();
    std::vector<double> h(n - 1), delta(n - 1), d(n, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // Where the secants change sign or one is flat, the slope stays 0, so the curve does not
        // pass the knot's value.
        if (delta[k - 1] * delta[k] <= 0.0) continue;
        const double w1 = 2.0 * h[k] + h[k - 1], w2 = h[k] + 2.0 * h[k - 1];
        // With equal spacing and secants 1 and 3 this gives 1.5, below the plain mean of 2: the
        // flatter side weighs more, which prevents overshoot.
        d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
    }
    // Expects the interval nearest the end first, so the call for the last knot passes its
    // arguments mirrored. A slope that runs against the end secant becomes 0.
    auto edge = [](double h0, double h1, double m0, double m1) {
        double s = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
        if (s * m0 <= 0.0) return 0.0;
        if (m0 * m1 < 0.0 && std::fabs(s) > 3.0 * std::fabs(m0)) return 3.0 * m0;
        return s;
    };
    d[0] = edge(h[0], h[1], delta[0], delta[1]);
    d[n - 1] = edge(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);

    std::vector<double> out(count);
    std::size_t k = 0;
    for (int i = 0; i < count; ++i) {
        while (k + 2 < n && i > x[k + 1]) ++k;
        // An i equal to an inner knot stays in the interval on its left with t = 1, which yields
        // y[k + 1].
        const double t = (i - x[k]) / h[k];
        const double t2 = t * t, t3 = t2 * t;
        out[i] = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * d[k] +
                 (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * d[k + 1];
    }
    return out;
}

}  // namespace

TWaterfallPalette BuildWaterfallPalette() {
    // Knots: the rows every 16 entries merged with the steep start, in index order.
    std::vector<TPaletteAnchor> knots;
    // Gives 21 knots at 0, 1, 2, 4, 8, 16 and so on to 255, strictly rising as MonotoneCubic
    // requires.
    knots.push_back(WaterfallPaletteRows[0]);
    for (const auto& a : SteepStart) knots.push_back(a);
    for (std::size_t r = 1; r < WaterfallPaletteRows.size(); ++r)
        knots.push_back(WaterfallPaletteRows[r]);

    TWaterfallPalette palette{};
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<double> x, y;
        for (const auto& a : knots) {
            x.push_back(a.Index);
            y.push_back(Channel(a.Colour, channel));
        }
        const std::vector<double> smooth = MonotoneCubic(x, y, 256);

        std::size_t row = 0;
        for (int i = 0; i < 256; ++i) {
            while (row + 2 < WaterfallPaletteRows.size() && i > WaterfallPaletteRows[row + 1].Index)
                ++row;
            const TPaletteAnchor& lo = WaterfallPaletteRows[row];
            const TPaletteAnchor& hi = WaterfallPaletteRows[row + 1];
            const double line = Channel(lo.Colour, channel) +
                                (Channel(hi.Colour, channel) - Channel(lo.Colour, channel)) *
                                    double(i - lo.Index) / double(hi.Index - lo.Index);
            double v = std::floor(smooth[i] + 0.5);
            // ceil and floor pull the limits inward so that the whole number stays within the
            // deviation: for blue at entry 4 the line is 12.5 and the limits are 10 and 15.
            v = std::fmin(std::fmax(v, std::ceil(line - MaxDeviation)),
                          std::floor(line + MaxDeviation));
            v = std::fmin(std::fmax(v, 0.0), 255.0);
            SetChannel(palette[i], channel, static_cast<uint8_t>(v));
        }
    }
    // The knots themselves are exact whatever the rounding above did.
    for (const auto& a : knots) palette[a.Index] = a.Colour;
    return palette;
}

std::array<uint32_t, 256> PaletteArgb32(const TWaterfallPalette& palette) {
    std::array<uint32_t, 256> table{};
    for (std::size_t i = 0; i < palette.size(); ++i) table[i] = PaletteArgb32(palette[i]);
    return table;
}

int NearestPaletteIndex(const TWaterfallPalette& palette, TRgb colour) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
        const long dr = long{palette[i].R} - colour.R, dg = long{palette[i].G} - colour.G,
                   db = long{palette[i].B} - colour.B;
        const long distance = dr * dr + dg * dg + db * db;
        // A negative bestDistance means nothing has been compared yet; the strict comparison keeps
        // the lowest index on a tie.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int WaterfallFillIndex() {
    // Built and searched on the first call only; later calls return the stored index.
    static const int index = NearestPaletteIndex(BuildWaterfallPalette(), TRgb{0, 0, 48});
    return index;
}
