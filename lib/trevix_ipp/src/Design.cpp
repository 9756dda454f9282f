// Window-method FIR design. Design runs at restart or redesign time, never per block, so it
// favours the plain formula in double over speed.
#include <cmath>
#include <numbers>

#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double ClassicBlackmanAlpha = -0.16;

double BlackmanAt(int k, int n, double alpha) {
    const double x = static_cast<double>(k) / (n - 1);
    return (alpha + 1.0) / 2.0 - 0.5 * std::cos(2.0 * Pi * x) -
           (alpha / 2.0) * std::cos(4.0 * Pi * x);
}

double BartlettAt(int k, int n) { return 1.0 - std::fabs(2.0 * k / (n - 1) - 1.0); }

double WindowAt(Window window, int k, int n) {
    return window == Window::Blackman ? BlackmanAt(k, n, ClassicBlackmanAlpha) : BartlettAt(k, n);
}

// Ideal low-pass impulse response 2 f sinc(2 f m) = sin(2 pi f m) / (pi m), m in samples from the
// centre. m is 0 only at the centre tap of an odd length, where the limit is 2 f.
double IdealLowpass(double rFreq, double m) {
    return m == 0.0 ? 2.0 * rFreq : std::sin(2.0 * Pi * rFreq * m) / (Pi * m);
}

// Writes the windowed taps, scaled to unity gain at centreFreq when asked. The taps are only
// written when the design succeeds: a window that is zero wherever the ideal response is not
// (Bartlett over two taps) has no gain to normalise to. The gain is found in a first pass, so
// nothing is allocated: the demodulators redesign on the input thread.
template <class Ideal>
bool Design(double* taps, int tapsLen, Window window, bool normalise, double centreFreq,
            Ideal ideal) {
    const double centre = (tapsLen - 1) / 2.0;
    double gain = 1.0;
    if (normalise) {
        // Linear phase: the response at centreFreq is exp(-j 2 pi f centre) times this real sum.
        gain = 0.0;
        for (int k = 0; k < tapsLen; ++k) {
            gain += ideal(k - centre) * WindowAt(window, k, tapsLen) *
                    std::cos(2.0 * Pi * centreFreq * (k - centre));
        }
        if (gain == 0.0 || !std::isfinite(gain)) return false;
    }
    for (int k = 0; k < tapsLen; ++k)
        taps[k] = ideal(k - centre) * WindowAt(window, k, tapsLen) / gain;
    return true;
}

}  // namespace

void WinBlackman(double* data, int n, double alpha) {
    if (data == nullptr || n < 2) return;
    for (int k = 0; k < n; ++k) data[k] *= BlackmanAt(k, n, alpha);
}

void WinBartlett(double* data, int n) {
    if (data == nullptr || n < 2) return;
    for (int k = 0; k < n; ++k) data[k] *= BartlettAt(k, n);
}

bool FirGenLowpass(double rFreq, double* taps, int tapsLen, Window window, bool normalise) {
    if (taps == nullptr || tapsLen < 2 || !(rFreq > 0.0 && rFreq < 0.5)) return false;
    return Design(taps, tapsLen, window, normalise, 0.0,
                  [rFreq](double m) { return IdealLowpass(rFreq, m); });
}

bool FirGenBandpass(double rLow, double rHigh, double* taps, int tapsLen, Window window,
                    bool normalise) {
    if (taps == nullptr || tapsLen < 2) return false;
    if (!(rLow >= 0.0 && rLow < rHigh && rHigh <= 0.5)) return false;
    return Design(taps, tapsLen, window, normalise, (rLow + rHigh) / 2.0, [rLow, rHigh](double m) {
        return IdealLowpass(rHigh, m) - IdealLowpass(rLow, m);
    });
}

}  // namespace tvipp
