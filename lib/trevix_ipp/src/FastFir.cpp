// Decimating complex FIR by fast convolution (overlap-save), in polyphase form.
//
// The line holds the last n - blockIn inputs followed by the new block, n = down x m. Output j
// is the convolution at line index h + down j (h = n - blockIn, a multiple of down), so only
// every down-th sample of the convolution is wanted. Taking the line as down interleaved
// branches b_r[i] = line[down i + r], and the taps likewise as branch filters g_r (g_0[q] =
// taps[down q], g_r[q] = taps[down q - r] for r > 0: one sample later, as branch r's samples lie
// one input after those of the output's own branch), the wanted samples are
// sum_r (g_r * b_r)[i] at the branch rate. Each branch is transformed on m points straight out
// of the interleaved line, the spectra are multiplied by the branch filters' spectra and summed,
// and one m-point inverse transform gives the outputs, which sit at its end. Against one n-point
// transform of the whole line folded down to m bins this does the same arithmetic but a
// down-point butterfly less per sample, and FFTW does the short transforms much faster here
// (six 576-point transforms in half the time of one 3456-point transform).
#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Kernels.h"
#include "Planner.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

// The branch transform length: among the 2^a 3^b 5^c lengths from the least that fits up to
// twice it, the one with the lowest estimated cost, m (1 + b / 4 + c / 6.7): FFTW's factors of
// 3 and 5 cost more per point than its factors of 2, so that a slightly longer transform can be
// the faster one. Measured here (ns per point): 512: 1.9, 640: 2.0, 768: 2.0, 1024: 2.3,
// 576: 2.9, 600: 3.0, 864: 3.3; so 640 points (5 x 2^7) run faster than 576 (9 x 2^6).
int TransformLength(int least) {
    int best = 0;
    double bestCost = 0.0;
    for (int m = least; m <= 2 * least; ++m) {
        int rest = m, threes = 0, fives = 0;
        while (rest % 2 == 0) rest /= 2;
        while (rest % 3 == 0) rest /= 3, ++threes;
        while (rest % 5 == 0) rest /= 5, ++fives;
        if (rest != 1) continue;
        const double cost = m * (1.0 + 0.25 * threes + 0.15 * fives);
        if (best == 0 || cost < bestCost) best = m, bestCost = cost;
    }
    return best;
}

fftwf_complex* AsFftw(Cf32* p) { return reinterpret_cast<fftwf_complex*>(p); }

using Floats8 = float __attribute__((vector_size(32)));
// The helpers passing 8-float vectors are always inlined, so no call ever passes one: GCC's
// note that the baseline build would pass them differently from an AVX one does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// folded[k] = sum_r work[k + r m] * response[k + r m], k < m, as interleaved floats: the branch
// spectra times the branch filters' spectra, summed over the branches. The response comes in
// two forms made at Init, each bin (c, d) as (c, c) in `real` and as (-d, d) in `imag`, so that
// the product of a bin w = (a, b) is w (c, c) + swap(w) (-d, d) = (ac - bd, ad + bc): two
// multiply-adds into the sum and one swap per four bins, where the product written out in
// scalars made the vectoriser shuffle both operands.
TVIPP_KERNEL void MultiplyFold(const float* __restrict work, const float* __restrict real,
                               const float* __restrict imag, float* __restrict folded, int m,
                               int folds) {
    const auto load = [](const float* p) __attribute__((always_inline)) {
        Floats8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    int k = 0;
    for (; k + 4 <= m; k += 4) {
        Floats8 sum = {};
        for (int r = 0; r < folds; ++r) {
            const std::ptrdiff_t at = 2 * (k + static_cast<std::ptrdiff_t>(r) * m);
            const Floats8 w = load(work + at);
            sum += w * load(real + at);
            sum += __builtin_shufflevector(w, w, 1, 0, 3, 2, 5, 4, 7, 6) * load(imag + at);
        }
        std::memcpy(folded + 2 * k, &sum, sizeof sum);
    }
    for (; k < m; ++k) {
        float re = 0.0f, im = 0.0f;
        for (int r = 0; r < folds; ++r) {
            const std::ptrdiff_t at = 2 * (k + static_cast<std::ptrdiff_t>(r) * m);
            const float a = work[at], b = work[at + 1];
            re += a * real[at] + b * imag[at];
            im += b * real[at] + a * imag[at + 1];
        }
        folded[2 * k] = re;
        folded[2 * k + 1] = im;
    }
}

}  // namespace

FastFirDecimC32::~FastFirDecimC32() { Release(); }

void FastFirDecimC32::Release() {
    DestroyPlanPair(forward_, inverse_);
    response_.Release();
    work_.Release();
    folded_.Release();
    line_.Release();
    n_ = blockIn_ = 0;
    down_ = 1;
}

bool FastFirDecimC32::Init(const float* taps, int tapsLen, int down, TapForm form, int blockIn) {
    Release();
    if (taps == nullptr || tapsLen < 1 || down < 1 || blockIn < down || blockIn % down != 0 ||
        blockIn > (1 << 24) || tapsLen > (1 << 20)) {
        return false;
    }
    // Branch filters have up to (tapsLen + down - 2) / down + 1 taps; overlap-save needs that
    // many minus one branch samples of history.
    int m = TransformLength(blockIn / down + (tapsLen + down - 2) / down);
    const int n = m * down;

    if (!response_.Allocate(4 * n) || !work_.Allocate(n) || !folded_.Allocate(m) ||
        !line_.Allocate(n)) {
        Release();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        fftwf_set_timelimit(PlanTimeLimitSeconds);
        NotePlansMade(2);
        // Planning overwrites the arrays; they are filled afterwards. The forward plan takes the
        // down branches of the line (stride down, one sample apart) into down spectra of m bins
        // side by side.
        forward_ = PlanMeasured(FFTW_MEASURE | FFTW_PRESERVE_INPUT, [&](unsigned flags) {
            return fftwf_plan_many_dft(1, &m, down, AsFftw(line_.data()), nullptr, down, 1,
                                       AsFftw(work_.data()), nullptr, 1, m, FFTW_FORWARD, flags);
        });
        inverse_ = PlanMeasured(FFTW_MEASURE, [&](unsigned flags) {
            return fftwf_plan_dft_1d(m, AsFftw(folded_.data()), AsFftw(folded_.data()),
                                     FFTW_BACKWARD, flags);
        });
    }
    if (forward_ == nullptr || inverse_ == nullptr) {
        Release();
        return false;
    }

    // Spectra of the branch filters, with the tap form and the inverse transform's 1/m: the
    // taps laid out as a line whose branch r is g_r.
    Zero(line_.data(), n);
    for (int q = 0; q * down < n; ++q) {
        for (int r = 0; r < down; ++r) {
            const int tap = q * down - r;
            if (tap >= 0 && tap < tapsLen) line_[q * down + r] = Cf32(taps[tap], 0.0f);
        }
    }
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    const Cf32 factor =
        (form == TapForm::OnePlusJ ? Cf32(1.0f, 1.0f) : Cf32(1.0f, 0.0f)) / static_cast<float>(m);
    // The two forms MultiplyFold takes: (c, c) and (-d, d) per bin (c, d).
    float* real = response_.data();
    float* imag = real + 2 * n;
    for (int k = 0; k < n; ++k) {
        const Cf32 h = work_[k] * factor;
        real[2 * k] = real[2 * k + 1] = h.real();
        imag[2 * k] = -h.imag();
        imag[2 * k + 1] = h.imag();
    }

    n_ = n;
    down_ = down;
    blockIn_ = blockIn;
    Reset();
    return true;
}

void FastFirDecimC32::Reset() {
    if (line_.size() != 0) Zero(line_.data(), static_cast<int>(line_.size()));
}

Cf32* FastFirDecimC32::Input() { return blockIn_ == 0 ? nullptr : line_.data() + (n_ - blockIn_); }

void FastFirDecimC32::Process(const Cf32* in, Cf32* out) {
    if (blockIn_ == 0) return;
    if (in != Input()) std::memcpy(Input(), in, sizeof(Cf32) * blockIn_);
    ProcessInput(out);
}

void FastFirDecimC32::ProcessInput(Cf32* out) {
    if (blockIn_ == 0) return;
    const int history = n_ - blockIn_;
    const int m = n_ / down_;
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    MultiplyFold(reinterpret_cast<const float*>(work_.data()), response_.data(),
                 response_.data() + 2 * n_, reinterpret_cast<float*>(folded_.data()), m, down_);
    fftwf_execute(static_cast<fftwf_plan>(inverse_));
    std::memcpy(out, folded_.data() + history / down_, sizeof(Cf32) * (blockIn_ / down_));
    std::memmove(line_.data(), line_.data() + blockIn_, sizeof(Cf32) * history);
}

// --- FirDecim2C32 ---------------------------------------------------------------------------
namespace {
using Floats4 = float __attribute__((vector_size(16)));

// Output k from pairs of inputs: pair m holds x[2m - 1] and x[2m] (two complex samples, one
// 4-float vector), and output k is the sum over p of pair k - p times (a[2p+1], a[2p+1], a[2p],
// a[2p]), whose two halves (re, im) are added at the end. Eight outputs a step: their pairs
// overlap, so each pair is loaded about once per output instead of once per product, and the
// eight sums are independent chains.
//
// A symmetric filter (a[i] = a[taps - 1 - i], as every linear-phase design) weights pair k - p
// and pair k - (Pairs - 1) + p with the same taps in swapped halves: the two pairs are added
// first, the second with its halves swapped, and multiplied once. Half the products, and on
// CPUs with separate adders (the front end's 12-tap stage runs on such) the additions go to
// other units than the products.
template <int Pairs, bool Symmetric>
TVIPP_KERNEL void Decim2Kernel(const float* x, const float* pairs, float* out, int outputs) {
    Floats4 taps[Pairs];
    for (int p = 0; p < Pairs; ++p) std::memcpy(&taps[p], pairs + 4 * p, sizeof(Floats4));
    const auto pairAt = [x](int m) __attribute__((always_inline)) {
        Floats4 v;
        std::memcpy(&v, x + 4 * m - 2, sizeof v);
        return v;
    };
    const auto output = [&](int k) __attribute__((always_inline)) {
        Floats4 sum = {};
        if constexpr (Symmetric) {
            for (int p = 0; p < Pairs / 2; ++p) {
                const Floats4 late = pairAt(k - (Pairs - 1) + p);
                sum += (pairAt(k - p) + __builtin_shufflevector(late, late, 2, 3, 0, 1)) * taps[p];
            }
            if constexpr (Pairs % 2 != 0) sum += pairAt(k - Pairs / 2) * taps[Pairs / 2];
        } else {
            for (int p = 0; p < Pairs; ++p) sum += pairAt(k - p) * taps[p];
        }
        return sum;
    };
    // Outputs k and k + 1 from their sums, halves added: (re, im) of each.
    const auto two = [](Floats4 a, Floats4 b) __attribute__((always_inline)) {
        return __builtin_shufflevector(a, b, 0, 1, 4, 5) +
               __builtin_shufflevector(a, b, 2, 3, 6, 7);
    };
    int k = 0;
    for (; k + 8 <= outputs; k += 8) {
        // Named sums, not an array: GCC rolled an array's eight sums back into a loop through
        // the stack. All stores come after all sums: the compiler cannot know that out does not
        // alias x, and a store between the loads would make it load the shared pairs again.
        const Floats4 s0 = output(k), s1 = output(k + 1), s2 = output(k + 2), s3 = output(k + 3),
                      s4 = output(k + 4), s5 = output(k + 5), s6 = output(k + 6),
                      s7 = output(k + 7);
        const Floats4 o01 = two(s0, s1), o23 = two(s2, s3), o45 = two(s4, s5), o67 = two(s6, s7);
        std::memcpy(out + 2 * k, &o01, sizeof o01);
        std::memcpy(out + 2 * k + 4, &o23, sizeof o23);
        std::memcpy(out + 2 * k + 8, &o45, sizeof o45);
        std::memcpy(out + 2 * k + 12, &o67, sizeof o67);
    }
    for (; k < outputs; ++k) {
        const Floats4 s = output(k);
        out[2 * k] = s[0] + s[2];
        out[2 * k + 1] = s[1] + s[3];
    }
}

using Decim2Function = void (*)(const float*, const float*, float*, int);
template <int... P>
constexpr Decim2Function Decim2For(int pairs, bool symmetric, std::integer_sequence<int, P...>) {
    Decim2Function f = nullptr;
    ((f = P + 1 == pairs ? (symmetric ? &Decim2Kernel<P + 1, true> : &Decim2Kernel<P + 1, false>)
                         : f),
     ...);
    return f;
}
}  // namespace

bool FirDecim2C32::Init(const float* taps, int tapsLen, int blockIn) {
    blockIn_ = pairCount_ = 0;
    if (taps == nullptr || tapsLen < 2 || tapsLen > MaxTaps || tapsLen % 2 != 0 || blockIn < 2 ||
        blockIn % 2 != 0 || blockIn > (1 << 24) || !pairs_.Allocate(2 * tapsLen) ||
        !line_.Allocate(History + blockIn)) {
        return false;
    }
    for (int p = 0; p < tapsLen / 2; ++p) {
        pairs_[4 * p] = pairs_[4 * p + 1] = taps[2 * p + 1];
        pairs_[4 * p + 2] = pairs_[4 * p + 3] = taps[2 * p];
    }
    pairCount_ = tapsLen / 2;
    symmetric_ = true;
    for (int i = 0; i < tapsLen / 2; ++i)
        symmetric_ = symmetric_ && taps[i] == taps[tapsLen - 1 - i];
    blockIn_ = blockIn;
    Reset();
    return true;
}

void FirDecim2C32::Reset() {
    if (line_.size() != 0) Zero(line_.data(), static_cast<int>(line_.size()));
}

Cf32* FirDecim2C32::Input() { return blockIn_ == 0 ? nullptr : line_.data() + History; }

void FirDecim2C32::Process(const Cf32* in, Cf32* out) {
    if (blockIn_ == 0) return;
    if (in != Input()) std::memcpy(Input(), in, sizeof(Cf32) * blockIn_);
    ProcessInput(out);
}

void FirDecim2C32::ProcessInput(Cf32* out) {
    if (blockIn_ == 0) return;
    // Output k reads x[2k - 2p - 1] and x[2k - 2p] for each pair p: x[-15] at the earliest.
    const float* x = reinterpret_cast<const float*>(line_.data() + History);
    Decim2For(pairCount_, symmetric_, std::make_integer_sequence<int, MaxTaps / 2>())(
        x, pairs_.data(), reinterpret_cast<float*>(out), blockIn_ / 2);
    std::memmove(line_.data(), line_.data() + blockIn_, sizeof(Cf32) * History);
}

}  // namespace tvipp
