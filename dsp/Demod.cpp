#include "dsp/Demod.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/Sdr.h"

using tvipp::Cf32;

namespace {
constexpr double TwoPi = 6.283185307179586476925286766559;
constexpr double HalfPi = 1.5707963267948966192313216916398;
constexpr int Bins = DemodFftSize;
constexpr int CleanStart = DemodFftSize - AudioBlock;  // 1536: first uncorrupted output

// Flush level of the recursive states: a state decaying on digital silence would otherwise go on
// in subnormal numbers, inaudible and many times slower.
constexpr float TinyLevel = AgcFloor;

// |z| without hypot's care for overflow, which costs twice the time and which levels here (at
// most a few thousand) never need.
inline float Magnitude(Cf32 z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

inline void Flush(float& v) {
    if (std::abs(v) < TinyLevel) v = 0.0f;
}

// The moving sum at sample n: ring[n] = m, sum + m - (the value written 511 samples earlier).
inline float MovingSum(TMovingSum& s, int n, float m) {
    s.Ring[n] = m;
    s.Sum += m;
    s.Sum -= s.Ring[(n + 1) & (AudioBlock - 1)];
    return s.Sum;
}

void PublishSMeter(TSMeter& meter, const TDemodContext& context) {
    Flush(meter.Level);
    meter.Position = SMeterPosition(meter.Level, context.SMeterCorrectionDb);
}

// Multiplies the bins by the filter spectrum (in place) and takes the inverse FFT (divided by
// 2048) into the work array; returns its clean 512 samples, indices 1536 .. 2047, or nullptr
// when the FFT failed.
const Cf32* ApplyFilter(TDemodWork& work, const tvipp::FftPlan& fft, const Cf32* filter,
                        Cf32* bins) {
    tvipp::MulI(filter, bins, Bins);
    Cf32* out = work.Output.data();
    if (!fft.Inverse(bins, out)) return nullptr;
    return out + CleanStart;
}

bool DenoisedProduct(const tvipp::FftPlan& fft, const Cf32* filter, const Cf32* bins,
                     const Cf32* reversed, const float* gains, bool lower, TDemodWork& work) {
    Cf32* p = work.Input.data();
    tvipp::MulMirroredWeighted(filter, bins, reversed, gains, Bins, lower, p);
    return fft.Inverse(p, work.Output.data());
}

// The band a sideband demodulator designs for (fractions of 24000 Hz).
void SidebandEdges(TSideband side, const TDemodSettings& settings, double& high, double& low) {
    const double passHigh = settings.PassHigh, passLow = settings.PassLow, pitch = settings.CWPitch;
    if (side == TSideband::CW) {
        high = std::min((passHigh + pitch) / DemodRateHz, 0.4999);
        low = (pitch - passHigh) / DemodRateHz;
    } else {
        high = std::min(passHigh / DemodRateHz, 0.4999);
        low = passLow / DemodRateHz;
    }
}
}  // namespace

bool BeginDemodBlock(Relaxed<bool>& initPending, bool flagTaken, tvipp::FftPlan& fft,
                     TDemodStart& start) {
    start = TDemodStart{};
    if (initPending) {
        if (!fft.Valid() &&
            !fft.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate, DemodFftUses))
            return false;
        initPending = false;
        start.firstBlock = true;
    }
    start.redesign = start.firstBlock || flagTaken;
    return true;
}

// --- TPostLowpass -------------------------------------------------------------------------------

void TPostLowpass::SetCutoff(double high) {
    Pole = static_cast<float>(std::exp(-TwoPi * 0.7 * high));
    Gain = 1.0f - Pole;
}

void TPostLowpass::Process(float* audio, int n) {
    const float pole = Pole, gain = Gain;
    float last = Last;
    for (int i = 0; i < n; ++i) {
        last = audio[i] * gain + last * pole;
        audio[i] = last;
    }
    Flush(last);
    Last = last;
}

// --- TSidebandDemod -----------------------------------------------------------------------------

TSidebandDemod::TSidebandDemod(TSideband side, Relaxed<bool>& initPending,
                               const TDemodShared& shared)
    : Filter(Bins),
      Half(Bins / 2 + 1),
      Agc(0.02f, 1.0f),
      side_(side),
      initPending_(initPending),
      shared_(shared) {}

bool TSidebandDemod::Prepare() {
    bool ok = Fft.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate, DemodFftUses);
    if (!Inverse.Valid()) ok = Inverse.Create(DemodFftOrder) && ok;
    return ok;
}

void TSidebandDemod::Reset() {
    Agc.Reset();
    Sum.Reset();
    Band = TDesignedBand{};
}

bool TSidebandDemod::Process(const TDemodContext& context, Cf32* bins, float* audio,
                             bool* reversedReady) {
    const bool cw = side_ == TSideband::CW;
    const TDemodSettings& settings = context.Settings;
    TDemodStart start;
    if (!BeginDemodBlock(initPending_, settings.Redesign, Fft, start)) return false;
    if (start.firstBlock) Sum.Reset();
    // The real transform is made once for the program's life, by Prepare (here only for a
    // caller that never prepared).
    if (!Inverse.Valid() && !Inverse.Create(DemodFftOrder)) return false;

    double high, low;
    SidebandEdges(side_, settings, high, low);
    // In ECSS the sideband switch changes which sidebands run without a flag: a sideband whose
    // filter was last designed with other edges (in its own mode, or before a passband change
    // that only the other sideband saw) is redesigned too.
    const bool stale = context.Mode == ModeECSS && !Band.Matches(high, low);
    Cf32* filter = Filter.data();
    if (start.redesign || stale) {
        if (!shared_.Designer.Design(context.Mode, filter, Bins, high, low, DemodFftOrder))
            return false;
        Band = TDesignedBand{high, low};
        // H / 2048 = filter (1 + j) / 4096 for the real path: exact scalings but for the
        // product by 1 + j.
        for (int k = 0; k <= Bins / 2; ++k) Half[k] = filter[k] * Cf32(0.5f / Bins, 0.5f / Bins);
        if (cw) {
            shared_.CWPeak.Design(static_cast<double>(settings.CWPitch), settings.PeakRadius);
        } else {
            shared_.PostLowpass.SetCutoff(high);
        }
    }

    // Sideband selection by conjugate mirroring: the spectrum becomes Hermitian, keeping the
    // frequencies above 0 Hz (USB, CW) or below (LSB); bins 0 and 1024 stay as they are. With
    // the filter's factor (1 - j) the filtered block is y[n] = (1 - j) z[n]; the sample is
    // Re y, the magnitude |y|.
    const bool lower = side_ == TSideband::Lower;
    TDemodWork& work = shared_.Work;
    float* d = work.Samples.data();
    float* magnitude = work.Magnitudes.data();
    if (settings.DenoiserOn) {
        // The denoiser's weights are not symmetric about bin 1024 (its window runs from k-4 to
        // k+3), so z is complex: the full product and the complex inverse transform.
        float* gains = work.Gains.data();
        Cf32* reversed = work.Reversed.data();
        if (reversedReady == nullptr || !*reversedReady) tvipp::ReverseBins(bins, reversed, Bins);
        if (reversedReady != nullptr) *reversedReady = true;
        shared_.Denoiser.ProcessMirrored(lower ? reversed : bins, gains, settings.DenoiserLevel);
        if (!DenoisedProduct(Fft, filter, bins, reversed, gains, lower, work)) return false;
        tvipp::RealAndMagnitude(work.Output.data() + CleanStart, d, magnitude, AudioBlock);
    } else {
        // z = r + j b: r, the real transform of the Hermitian half H X / 2048 (H the filter
        // without its 1 - j), and b from the imaginary parts of bins 0 and 1024, which the
        // mirroring leaves and which r ignores: b[n] = Im G[0] + (-1)^n Im G[1024], G = H X / 2048.
        // Then y = (r + b) + j (b - r).
        Cf32* half = work.Half.data();
        tvipp::MulMirroredHalf(Half.data(), bins, Bins, lower, half);
        const float b0 = half[0].imag(), b1 = half[Bins / 2].imag();
        float* r = work.Real.data();
        if (!Inverse.Inverse(half, r)) return false;
        // CleanStart is even
        tvipp::RotatedRealAndMagnitude(r + CleanStart, b0, b1, d, magnitude, AudioBlock);
    }
    // The S-meter feed and the AGC in one loop: two independent chains from sample to sample,
    // which the processor overlaps (run one after the other they take their latencies in turn).
    const float thr = context.AgcThreshold;
    const int32_t hold = settings.AgcHold;
    const float decay = cw ? 0.9999f : settings.AgcDecay;
    TAgcState agc = Agc.State;
    TSMeter& meter = shared_.SMeter;
    if (cw) {
        for (int n = 0; n < AudioBlock; ++n) {
            FeedSMeter(meter, magnitude[n]);
            audio[n] = AgcStep(agc, magnitude[n], d[n], thr, hold, decay, 1.0f);
        }
    } else {
        for (int n = 0; n < AudioBlock; ++n) {
            FeedSMeter(meter, 1.5f * MovingSum(Sum, n, magnitude[n]) / 512.0f);
            audio[n] = AgcStep(agc, magnitude[n], d[n], thr, hold, decay, 1.0f);
        }
    }
    AgcEndBlock(agc);
    Agc.State = agc;
    PublishSMeter(meter, context);
    return true;
}

// --- TAmDemod -----------------------------------------------------------------------------------

TAmDemod::TAmDemod(Relaxed<bool>& initPending, const TDemodShared& shared)
    : Filter(Bins), Agc(0.001f, 1.5f), initPending_(initPending), shared_(shared) {}

bool TAmDemod::Prepare() {
    return Fft.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate, DemodFftUses);
}

void TAmDemod::Reset() {
    Agc.Reset();
    Sum.Reset();
    DcMemory = 0.0f;
}

bool TAmDemod::Process(const TDemodContext& context, Cf32* bins, float* audio) {
    TDemodStart start;
    if (!BeginDemodBlock(initPending_, context.Settings.Redesign, Fft, start)) return false;
    if (start.firstBlock) {
        DcMemory = 0.0f;
        Sum.Reset();
    }
    if (start.redesign) {
        // The designer picks low-pass or band-pass by the block's mode: an AM filter designed in
        // an ECSS block is a band-pass from 24 Hz.
        const double high =
            std::min(static_cast<double>(context.Settings.PassHigh) / DemodRateHz, 0.4999);
        if (!shared_.Designer.Design(context.Mode, Filter.data(), Bins, high, 0.001, DemodFftOrder))
            return false;
        shared_.PostLowpass.SetCutoff(high);
    }
    const Cf32* y = ApplyFilter(shared_.Work, Fft, Filter.data(), bins);
    if (y == nullptr) return false;
    const float thr = context.AgcThreshold;
    const int32_t hold = context.Settings.AgcHold;
    TAgcState agc = Agc.State;
    float w = DcMemory;
    TSMeter& meter = shared_.SMeter;
    for (int n = 0; n < AudioBlock; ++n) {
        const float m = Magnitude(y[n]);
        const float wNew = m + 0.9f * w;
        const float d = wNew - w;
        w = wNew;
        FeedSMeter(meter, MovingSum(Sum, n, m) / 512.0f);
        audio[n] = AgcStep(agc, m, d, thr, hold, 0.999f, 1.5f);
    }
    Flush(w);
    DcMemory = w;
    AgcEndBlock(agc);
    Agc.State = agc;
    PublishSMeter(meter, context);
    shared_.PostLowpass.Process(audio, AudioBlock);
    return true;
}

// --- TEcssDemod ---------------------------------------------------------------------------------

TEcssDemod::TEcssDemod(TSidebandDemod& upper, TSidebandDemod& lower, TPostLowpass& postLowpass)
    : upper_(upper), lower_(lower), postLowpass_(postLowpass) {}

bool TEcssDemod::Process(const TDemodContext& context, Cf32* bins, float* audio) {
    bool ok;
    if (context.EcssSideband == 1) {
        ok = lower_.Process(context, bins, audio);
    } else if (context.EcssSideband == 2) {
        ok = upper_.Process(context, bins, audio);
    } else {
        // The sidebands read the bins and leave them as they are: both run on the same array.
        float* lower = LowerAudio.data();
        bool reversed = false;
        ok = upper_.Process(context, bins, audio, &reversed) &&
             lower_.Process(context, bins, lower, &reversed);
        if (ok) tvipp::AddI(lower, audio, AudioBlock);
    }
    if (!ok) return false;
    postLowpass_.Process(audio, AudioBlock);
    return true;
}

// --- TCarrierTracker ----------------------------------------------------------------------------

TCarrierTracker::TCarrierTracker(double sampleRateHz, double wideCutoffHz, double narrowCutoffHz,
                                 Relaxed<float>& error, Relaxed<bool>& locked)
    : error_(error), locked_(locked) {
    // Designed once for the program's life.
    struct Carrier {
        double cutoff;
        std::array<Cf32, CarrierFilterTaps>* taps;
        tvipp::FirC32* direct;
    };
    for (const Carrier& c : {Carrier{wideCutoffHz / sampleRateHz, &WideTaps, &WideDirect},
                             Carrier{narrowCutoffHz / sampleRateHz, &NarrowTaps, &NarrowDirect}}) {
        std::array<double, CarrierFilterTaps> h{};
        tvipp::FirGenLowpass(c.cutoff, h.data(), CarrierFilterTaps, tvipp::Window::Bartlett, true);
        std::array<float, CarrierFilterTaps> real{};
        for (int i = 0; i < CarrierFilterTaps; ++i) {
            real[i] = static_cast<float>(h[i]);
            (*c.taps)[i] = Cf32(real[i], real[i]);
        }
        // (h, h) taps are h(1 + j): the filter objects apply exactly that form.
        c.direct->Init(real.data(), CarrierFilterTaps, tvipp::TapForm::OnePlusJ, DemodBlock);
    }
}

bool TCarrierTracker::Prepare() {
    bool ok = true;
    for (auto [taps, fast] : {std::pair{&WideTaps, &Wide}, std::pair{&NarrowTaps, &Narrow}}) {
        if (fast->Valid()) continue;
        std::array<float, CarrierFilterTaps> real{};
        for (int i = 0; i < CarrierFilterTaps; ++i) real[i] = (*taps)[i].real();
        ok = fast->Init(real.data(), CarrierFilterTaps, 1, tvipp::TapForm::OnePlusJ, DemodBlock) &&
             ok;
    }
    return ok;
}

void TCarrierTracker::Reset() {
    Wide.Reset();
    Narrow.Reset();
    WideDirect.Reset();
    NarrowDirect.Reset();
    LastPhase = 0.0f;
    PrevPhase = StepAverage = PhaseAverage = 0.0;
}

void TCarrierTracker::Process(int32_t mode, const Cf32* block) {
    if (!Prepare()) {
        error_ = 0.0f;
        locked_ = false;
        return;
    }
    tvipp::FastFirDecimC32& filter = locked_ ? Narrow : Wide;
    filter.Process(block, Filtered.data());
    float* phi = Phases.data();
    tvipp::Phase(Filtered.data(), phi, AudioBlock);

    if (mode == ModeECSS) {
        double f1 = StepAverage, f2 = PhaseAverage;
        const double p = PrevPhase;
        float error = error_;
        bool locked = locked_;
        float previous = LastPhase;
        for (int n = 0; n < AudioBlock; ++n) {
            const double d = std::clamp(static_cast<double>(phi[n] - previous), -HalfPi, HalfPi);
            previous = phi[n];
            f1 = (399.0 * f1 + d) * 0.0025;
            f2 = (9.0 * f2 + p) * 0.1;
            const double e = 15.0 * f1 + 0.001 * f2;
            // (error w + e) / (w + 1) with w = 49 near lock, else 1. For w = 1 the product is
            // error itself and the division by 2 equals the product by 0.5 (both the correctly
            // rounded half): the same bits, without the division in the chain from sample to
            // sample.
            if (std::abs(e) < 0.001) {
                error = static_cast<float>((error * 49.0f + e) / 50.0);
            } else {
                error = static_cast<float>((static_cast<double>(error) + e) * 0.5);
            }
            locked = std::abs(error) < 0.055f;
        }
        StepAverage = f1;
        PhaseAverage = f2;
        error_ = error;
        locked_ = locked;
    } else {
        error_ = 0.0f;
        locked_ = false;
    }
    PrevPhase = phi[AudioBlock - 2];
    LastPhase = phi[AudioBlock - 1];
}

// --- TFmDemod -----------------------------------------------------------------------------------

void TDeEmphasis::Process(float* audio, int n) {
    float x1 = X1, x2 = X2, y1 = Y1, y2 = Y2;
    for (int i = 0; i < n; ++i) {
        const float x = audio[i];
        const float y =
            1.392667f * y1 - 0.5474446f * y2 + 0.0386943f * x + 0.0773886f * x1 + 0.0386943f * x2;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        audio[i] = y;
    }
    for (float* v : {&x1, &x2, &y1, &y2}) Flush(*v);
    X1 = x1, X2 = x2, Y1 = y1, Y2 = y2;
}

TFmDemod::TFmDemod(Relaxed<bool>& initPending, const TDemodShared& shared)
    : Filter(Bins), initPending_(initPending), shared_(shared) {}

bool TFmDemod::Prepare() {
    bool ok = Fft.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate, DemodFftUses);
    if (!AudioFilter.Valid()) {
        // The sizes of every later design, so that a redesign only changes the taps. Until the
        // first design it passes the audio unchanged.
        std::array<double, std::tuple_size_v<decltype(AudioTaps)>> impulse{};
        impulse[0] = 1.0;
        ok = AudioFilter.Init(impulse.data(), static_cast<int>(impulse.size()), DemodBlock) && ok;
    }
    return ok;
}

void TFmDemod::Reset() {
    DeEmphasis.Reset();
    AudioFilter.Reset();
    History.fill(Cf32(0.0f, 0.0f));
    Normalisers = {1.0f, 1.0f, 1.0f};
    AveragePower = 0.0f;
    DcMemory = 0.0f;
    Sum.Reset();
}

bool TFmDemod::Process(const TDemodContext& context, Cf32* bins, float* audio) {
    const TDemodSettings& settings = context.Settings;
    TDemodStart start;
    if (!BeginDemodBlock(initPending_, settings.Redesign, Fft, start)) return false;
    if (start.firstBlock) {
        History.fill(Cf32(0.0f, 0.0f));
        DcMemory = 0.0f;
        Sum.Reset();
    }
    const bool deEmphasis = settings.DeEmphasisOn;
    if (start.redesign) {
        // The channel filter: 1537-tap low-pass at 5500 Hz (the mode is FM), whatever the
        // passband.
        if (!shared_.Designer.Design(ModeFM, Filter.data(), Bins, 5500.0 / DemodRateHz, 0.0,
                                     DemodFftOrder)) {
            return false;
        }
        // The audio band-pass; with de-emphasis off its low edge drops from PassLow to 2.4 Hz.
        // Edges that cross (a passband narrower than its low cut) give a 2.4 Hz wide band above
        // the low edge, as the passband designer does, instead of no filter. The filter's
        // sizes are those Prepare made it with: Init only takes the new taps (no plan, no
        // allocation).
        double low = deEmphasis ? settings.PassLow / DemodRateHz : 0.0001;
        double high = std::min(settings.PassHigh / DemodRateHz, 0.499);
        low = std::clamp(low, 0.0001, 0.499 - 0.0001);
        if (!(high > low + 0.0001)) high = low + 0.0001;
        if (tvipp::FirGenBandpass(low, high, AudioTaps.data(), 512, tvipp::Window::Blackman,
                                  true)) {
            AudioFilter.Init(AudioTaps.data(), 512, AudioBlock);
        }
    }

    if (settings.DenoiserOn) shared_.Denoiser.Process(bins, Bins, settings.DenoiserLevel);
    const Cf32* filtered = ApplyFilter(shared_.Work, Fft, Filter.data(), bins);
    if (filtered == nullptr) return false;

    // x[-6 .. -1] from the previous block, then x[0 .. 511].
    Cf32* x = Work.data();
    std::copy(History.begin(), History.end(), x);
    tvipp::Copy(filtered, x + 6, AudioBlock);

    const bool squelchOn = context.SquelchOn;
    const float squelchThr = settings.SquelchThr;
    float q1 = Normalisers[0], q2 = Normalisers[1], q3 = Normalisers[2];
    float power = AveragePower, w = DcMemory;
    TSMeter& meter = shared_.SMeter;
    for (int n = 0; n < AudioBlock; ++n) {
        const Cf32* c = x + n + 6;  // c[0] = x[n], c[-k] = x[n - k]
        const float re = c[0].real(), im = c[0].imag();
        const float p = re * re + im * im;
        const float q = 16.0f * std::max(p, 1e-8f);
        power = 0.01f * p + 0.99f * power;
        const float m = std::sqrt(p);
        const float dI = -c[0].real() / 16.0f + c[-2].real() - c[-4].real() + c[-6].real() / 16.0f;
        const float dQ = -c[0].imag() / 16.0f + c[-2].imag() - c[-4].imag() + c[-6].imag() / 16.0f;
        const bool muted = squelchOn && power < squelchThr;
        // The normaliser of the centre sample x[n-3].
        const float discriminated = (c[-3].real() * dQ - c[-3].imag() * dI) / q3;
        const float wNew = 0.999f * w + discriminated;
        audio[n] = muted ? 0.0f : wNew - w;
        w = wNew;
        FeedSMeter(meter, MovingSum(Sum, n, m) / 512.0f);
        q3 = q2;
        q2 = q1;
        q1 = q;
    }
    Flush(power);
    Flush(w);
    Normalisers = {q1, q2, q3};
    AveragePower = power;
    DcMemory = w;
    std::copy(x + AudioBlock, x + AudioBlock + 6, History.begin());
    PublishSMeter(meter, context);

    if (deEmphasis) DeEmphasis.Process(audio, AudioBlock);
    if (AudioFilter.Valid()) AudioFilter.Process(audio, audio);
    return true;
}

// --- the block's demodulator ------------------------------------------------------------------

bool DemodulateBlock(TSDR& sdr, const TDemodContext& context, int32_t mode, Cf32* bins,
                     float* audio) {
    if (mode == ModeECSS && !sdr.CarrierLocked) mode = ModeAM;
    if (!IsDemodMode(mode)) return false;
    // The flag first, then the values it stands for (see TRedesignFlag): AM's flag for DemodAM,
    // in an unlocked ECSS block too; otherwise the flag of the block's mode, which in ECSS both
    // sidebands use.
    TDemodContext block = context;
    TDemodSettings& settings = block.Settings;
    settings.Redesign = context.PassbandChanged[mode].Take();
    settings.PassLow = sdr.PassLow;
    settings.PassHigh = sdr.PassHigh;
    settings.CWPitch = sdr.CWPitch;
    settings.DeEmphasisOn = sdr.DeEmphasisOn;
    settings.DenoiserOn = sdr.DenoiserOn;
    settings.DenoiserLevel = sdr.DenoiserLevel;
    settings.AgcHold = sdr.AgcHold;
    settings.AgcDecay = sdr.AgcDecay;
    settings.SquelchThr = sdr.SquelchThr;
    settings.PeakRadius = sdr.PeakRadius;
    switch (mode) {
        case ModeAM:
            return sdr.DemodAM.Process(block, bins, audio);
        case ModeECSS:  // locked: the sidebands and the ECSS low-pass
            return sdr.DemodECSS.Process(block, bins, audio);
        case ModeFM:
            return sdr.DemodFM.Process(block, bins, audio);
        case ModeLSB:
            return sdr.DemodLSB.Process(block, bins, audio);
        case ModeUSB:
            return sdr.DemodUSB.Process(block, bins, audio);
        default:
            return sdr.DemodCW.Process(block, bins, audio);
    }
}
