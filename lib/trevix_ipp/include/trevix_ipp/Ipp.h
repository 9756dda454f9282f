// trevix_ipp: the receiver's signal-primitive layer.
//
// FFT plans, FIR design and filtering, tone generation, and the vector arithmetic and conversions
// the receiver chain uses, on FFTW3 (single precision). Everything here is plain arrays in, plain
// arrays out; nothing allocates after construction / Create(), nothing takes a lock while it
// processes. Objects that own buffers or plans are non-copyable.
//
// Complex samples are std::complex<float>: two 32-bit floats, real (I) then imaginary (Q).
// Threads: every object may be used from any one thread at a time. Creating and releasing FFT
// plans is serialised internally under one planner lock (FFTW's planner is not thread-safe);
// executing a plan takes no lock.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvipp {

using Cf32 = std::complex<float>;

// ---------------------------------------------------------------------------------------------
// Aligned storage (64-byte aligned, zero-filled). FFT plans run their SIMD code paths only on
// aligned arrays; use this for every array that goes through an FFT on a hot path.
template <class T>
class AlignedArray {
  public:
    AlignedArray() = default;
    explicit AlignedArray(std::size_t count) { Allocate(count); }
    ~AlignedArray() { Release(); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    AlignedArray(AlignedArray&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    AlignedArray& operator=(AlignedArray&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    // Replaces the contents with count zero-initialised elements (count 0 empties the array).
    // Returns false when out of memory; the previous contents are then kept.
    bool Allocate(std::size_t count);
    void Release();

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// Built in the library for these element types only.
extern template class AlignedArray<float>;
extern template class AlignedArray<double>;
extern template class AlignedArray<std::complex<float>>;
extern template class AlignedArray<int32_t>;
extern template class AlignedArray<int16_t>;
extern template class AlignedArray<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Complex FFT of 2^MinOrder ... 2^MaxOrder points.
// Forward: X[k] = sum_n x[n] exp(-j 2 pi k n / N), unscaled.
// Inverse: x[n] = (1/N) sum_k X[k] exp(+j 2 pi k n / N).
// In place when in == out; otherwise the two arrays must not overlap. Any alignment works;
// 64-byte aligned arrays run fastest. Forward and Inverse of one plan may run on several threads
// at once (on different arrays), except calls that go through the plan's work arrays (below).
class FftPlan {
  public:
    static constexpr int MinOrder = 11;  // 2048 points
    static constexpr int MaxOrder = 15;  // 32768 points

    // Fast: quick to plan. Accurate: measured plan; the first Create() of a size times real
    // transforms (within the planner's time limit: 200 ms at most per transform held), later
    // ones reuse the wisdom for that size.
    enum class Hint { Fast, Accurate };

    // The transforms a plan holds, one FFTW plan each: every direction asked for, in every
    // placement asked for, for 64-byte aligned arrays and, with UseAnyAlignment, also for
    // arrays of any alignment (UseAll: all eight). Each costs planning time, from the wisdom
    // too, so a plan that serves one kind of call holds just that one. A call in a placement or
    // alignment the plan does not hold still gives the transform, through work arrays of the
    // plan (a copy in and out more; such calls must not run on several threads at once); a call
    // in a direction it does not hold is refused (false).
    static constexpr unsigned UseForward = 1, UseInverse = 2, UseInPlace = 4, UseOutOfPlace = 8,
                              UseAnyAlignment = 16, UseAll = 31;

    FftPlan() = default;
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // Builds the plan for 2^order points (releasing a previous one). False for an order outside
    // MinOrder ... MaxOrder, for uses without a direction or a placement, or when FFTW cannot
    // plan; the object is then empty.
    bool Create(int order, Hint hint = Hint::Accurate, unsigned uses = UseAll);
    void Release();
    bool Valid() const { return size_ != 0; }
    int Size() const { return size_; }
    int Order() const { return order_; }

    // False (and nothing written) when the plan is empty or a pointer is null.
    bool Forward(const Cf32* in, Cf32* out) const;
    bool Inverse(const Cf32* in, Cf32* out) const;

  private:
    struct Plans;
    Plans* plans_ = nullptr;
    int size_ = 0;
    int order_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Inverse FFT of real data, 2^MinOrder ... 2^MaxOrder points, unscaled:
// x[n] = sum_k X[k] exp(+j 2 pi k n / N) over the Hermitian spectrum given by its N/2 + 1 bins
// (N times the inverse DFT); the imaginary parts of bins 0 and N/2 are ignored. Runs as one
// complex transform of N/2 points. Any alignment works; 64-byte aligned output runs fastest.
// The object holds work arrays: one call at a time per object.
class RealFftPlan {
  public:
    static constexpr int MinOrder = 4;
    static constexpr int MaxOrder = 16;

    RealFftPlan() = default;
    ~RealFftPlan();
    RealFftPlan(const RealFftPlan&) = delete;
    RealFftPlan& operator=(const RealFftPlan&) = delete;

    // Measured plan (within the planner's time limit for filters). False for an order out of
    // range or when FFTW cannot plan; the object is then empty.
    bool Create(int order);
    void Release();
    bool Valid() const { return size_ != 0; }
    int Size() const { return size_; }

    // N/2 + 1 bins in, N reals out (not overlapping). False (nothing written) when the plan is
    // empty or a pointer is null.
    bool Inverse(const Cf32* in, float* out) const;

  private:
    struct Plans;
    Plans* plans_ = nullptr;
    int size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Real FIR by fast convolution (overlap-save on real float transforms of N points, N the
// smallest power of two holding tapsLen - 1 + block): y[n] = sum_k taps[k] x[n - k], the filter
// of FirF32D within float rounding (the transforms' error, about 1e-7 of the signal level,
// against the direct form's double sums), at a small part of its cost for long filters. Each
// call takes exactly `block` samples; the delay line carries across calls and starts at zero
// with every Init. A later Init with the same sizes reuses the plans and arrays (no allocation,
// no planning): only the taps change.
class FastFirF32 {
  public:
    FastFirF32() = default;
    ~FastFirF32();
    FastFirF32(const FastFirF32&) = delete;
    FastFirF32& operator=(const FastFirF32&) = delete;

    // False (and the filter empty) for bad sizes or when FFTW cannot plan. The plans are
    // measured (within the planner's time limit).
    bool Init(const double* taps, int tapsLen, int block);
    bool Valid() const { return block_ != 0; }
    void Release();
    void Reset();
    int TransformSize() const { return n_; }
    // block samples in, block samples out; in == out allowed. Nothing written when empty.
    void Process(const float* in, float* out);

  private:
    void* forward_ = nullptr;  // FFTW plans (opaque here)
    void* inverse_ = nullptr;
    AlignedArray<Cf32> response_;  // N/2 + 1 bins of the taps, with 1/N folded in
    AlignedArray<Cf32> spectrum_;  // N/2 + 1 bins of the line
    AlignedArray<float> line_;     // the last N - block inputs, then the new block
    AlignedArray<float> output_;   // N samples of the inverse transform
    int n_ = 0;
    int block_ = 0;
    int tapsLen_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Planning. Every measured plan above (FftPlan with Hint::Accurate, RealFftPlan, FastFirF32 and
// FastFirDecimC32) is measured within a time limit of 200 ms per planner call; what the planner
// has learnt (FFTW's wisdom) answers later plans of the same kind at once. The wisdom
// lives for the process; with a wisdom file it lives from one program run to the next.

// The per-user wisdom file: $XDG_CACHE_HOME/trevix-plus/fftw-wisdom, or
// $HOME/.cache/trevix-plus/fftw-wisdom when XDG_CACHE_HOME is unset or not an absolute path;
// "" when neither gives an absolute path.
std::string DefaultWisdomPath();
// Takes in the system's wisdom and that of the file at path, which becomes the process's wisdom
// file (path "": none; SaveWisdom then writes nothing). True when the file's wisdom was taken; a
// missing, unreadable, foreign or corrupt file is ignored (false) and replaced by the next
// SaveWisdom. Any thread; call it before the first plans are made, at start-up.
bool UseWisdomFile(const std::string& path);
// Writes the process's wisdom to the wisdom file when it may hold more than the file does (a
// plan was measured since the file was taken or written, or the file was not taken; a plan that
// the wisdom answers measures nothing, and then this costs nothing): the folders are made as
// needed, and the file is replaced whole (a temporary file renamed over it).
// True when the file is up to date afterwards (also when there is no wisdom file); false when it
// could not be written, which costs only the measuring again at the next start. Any thread.
bool SaveWisdom();

// The number of FFTW planner calls made on the calling thread since it started (each plan this
// library makes, taken from the wisdom or measured; FftPlan::Create makes one per transform it
// holds, eight with UseAll). For tests that a thread makes no plans.
long PlansMadeOnThisThread();

// ---------------------------------------------------------------------------------------------
// Windows and FIR design (double precision).
enum class Window { Blackman, Bartlett };

// Multiplies data[0 .. n-1] by the generalised Blackman window
//   w[k] = (alpha + 1)/2 - 0.5 cos(2 pi k/(n-1)) - (alpha/2) cos(4 pi k/(n-1)),
// alpha = -0.16 being the classic Blackman window. n >= 2; n == 1 leaves data unchanged.
void WinBlackman(double* data, int n, double alpha);

// Bartlett (triangular) window with zero end points: w[k] = 1 - |2k/(n-1) - 1|. n >= 2; n == 1
// leaves data unchanged.
void WinBartlett(double* data, int n);

// Window-method linear-phase low-pass of tapsLen taps, cut-off rFreq as a fraction of the sample
// rate (0 < rFreq < 0.5): h[k] = 2 rFreq sinc(2 rFreq (k - (tapsLen-1)/2)) w[k], with the classic
// Blackman (alpha -0.16) or the Bartlett window; sinc(x) = sin(pi x)/(pi x), and the centre tap
// of an odd length is exactly 2 rFreq. With normalise the taps sum to 1 (unity gain at DC).
// False (taps untouched) for tapsLen < 2, rFreq outside (0, 0.5), or normalise with a design
// whose gain is zero (the Bartlett window over 2 taps is all zero).
bool FirGenLowpass(double rFreq, double* taps, int tapsLen, Window window, bool normalise);

// Window-method band-pass from rLow to rHigh (fractions of the sample rate,
// 0 <= rLow < rHigh <= 0.5): the difference of the two ideal low-passes, windowed. With
// normalise the gain at the band centre (rLow + rHigh)/2 is 1. False (taps untouched) for
// tapsLen < 2, edges out of order or range, or normalise with a zero gain at the centre.
bool FirGenBandpass(double rLow, double rHigh, double* taps, int tapsLen, Window window,
                    bool normalise);

// ---------------------------------------------------------------------------------------------
// Complex FIR filters with real coefficients. The receiver stores every real coefficient c as
// the complex tap c(1 + j); `TapForm::OnePlusJ` produces exactly that result (an extra gain of
// sqrt(2) and a +45 degree turn) at the cost of a real filter. `TapForm::Real` applies c alone.
// The delay line (the last tapsLen - 1 inputs) persists across calls; Reset() clears it.
// Init() copies the taps; a failed Init() leaves the filter empty (not Valid), and Process() on
// an empty filter writes nothing. A Process() count above the Init() maximum is run in pieces of
// that maximum, with the same result as one call.
enum class TapForm { Real, OnePlusJ };

// y[n] = f * sum_k taps[k] x[n - k], f = 1 or (1 + j).
class FirC32 {
  public:
    FirC32() = default;
    FirC32(const FirC32&) = delete;
    FirC32& operator=(const FirC32&) = delete;

    // maxBlock: the largest count that Process will be given. False for bad sizes.
    bool Init(const float* taps, int tapsLen, TapForm form, int maxBlock);
    bool Valid() const { return tapsLen_ != 0; }
    void Reset();
    int TapsLen() const { return tapsLen_; }
    // count <= maxBlock (larger counts run in pieces); in == out allowed.
    void Process(const Cf32* in, Cf32* out, int count);

  private:
    std::vector<float> taps2_;  // reversed, each coefficient twice (for interleaved re, im)
    std::vector<Cf32> line_;    // history (tapsLen - 1) followed by the current block
    int tapsLen_ = 0;
    int maxBlock_ = 0;
    TapForm form_ = TapForm::Real;
};

// Decimating FIR: y[m] = f * sum_k taps[k] x[m*down - k], i.e. a single-rate filter of which
// every down-th output is kept, starting with the first input of the first call (phase 0).
// The input of one call is outCount * down samples.
class FirDecimC32 {
  public:
    FirDecimC32() = default;
    FirDecimC32(const FirDecimC32&) = delete;
    FirDecimC32& operator=(const FirDecimC32&) = delete;

    // maxOutputs: the largest outCount that Process will be given.
    bool Init(const float* taps, int tapsLen, int down, TapForm form, int maxOutputs);
    bool Valid() const { return tapsLen_ != 0; }
    void Reset();
    int Down() const { return down_; }
    // Reads outCount * down samples of in, writes outCount samples to out. in == out allowed.
    void Process(const Cf32* in, Cf32* out, int outCount);

  private:
    std::vector<float> taps2_;
    std::vector<Cf32> line_;
    int tapsLen_ = 0;
    int down_ = 1;
    int maxOutputs_ = 0;
    TapForm form_ = TapForm::Real;
};

// The same decimating filter by fast convolution (overlap-save with FFTW): for filters that are
// long against the decimated block, several times cheaper than the direct form, with the same
// result within float rounding. Each call takes exactly blockIn inputs (a multiple of down) and
// gives blockIn / down outputs; the delay line carries across calls as in the direct form.
// It runs in polyphase form: down branch transforms of m points, m a 2^a 3^b 5^c length that
// holds blockIn / down outputs and the branch filters' history, chosen for speed rather than
// least size (640 rather than 576); TransformSize is down x m.
class FastFirDecimC32 {
  public:
    FastFirDecimC32() = default;
    ~FastFirDecimC32();
    FastFirDecimC32(const FastFirDecimC32&) = delete;
    FastFirDecimC32& operator=(const FastFirDecimC32&) = delete;

    // False (and the filter empty) for bad sizes or when FFTW cannot plan.
    bool Init(const float* taps, int tapsLen, int down, TapForm form, int blockIn);
    bool Valid() const { return blockIn_ != 0; }
    void Release();
    void Reset();
    int Down() const { return down_; }
    int BlockIn() const { return blockIn_; }
    int TransformSize() const { return n_; }
    // Reads blockIn samples of in, writes blockIn / down to out. in == out allowed, and so is
    // in == Input() (nothing is copied then).
    void Process(const Cf32* in, Cf32* out);
    // Where the next blockIn inputs go, for a producer that writes them in place (nullptr while
    // the filter is empty); ProcessInput then filters them. Valid until the next Init or
    // Release.
    Cf32* Input();
    void ProcessInput(Cf32* out);

  private:
    void* forward_ = nullptr;  // FFTW plans (opaque here)
    void* inverse_ = nullptr;
    // Filter spectrum with the tap form and 1/n folded in, each bin (c, d) as (c, c), then all
    // bins again as (-d, d): 4n floats.
    AlignedArray<float> response_;
    AlignedArray<Cf32> work_;    // transform of the line
    AlignedArray<Cf32> folded_;  // the spectrum folded to n / down bins, then the outputs
    AlignedArray<Cf32> line_;    // the last n - blockIn inputs, then the new block
    int n_ = 0;
    int down_ = 1;
    int blockIn_ = 0;
};

// Decimation by 2 with a short real filter (an even number of taps, at most 16), direct form:
// out[k] = sum_i taps[i] x[2k - i], with x[-1], x[-2], ... from the previous calls. For the
// first factor of a cascade, where a fast convolution would cost more than the few products.
// Each call takes exactly blockIn (even) inputs and gives blockIn / 2 outputs.
class FirDecim2C32 {
  public:
    static constexpr int MaxTaps = 16;

    FirDecim2C32() = default;
    // False (and the filter empty) for an odd or out-of-range length or block size.
    bool Init(const float* taps, int tapsLen, int blockIn);
    bool Valid() const { return blockIn_ != 0; }
    int BlockIn() const { return blockIn_; }
    void Reset();
    // out must not overlap the filter's line; in == Input() allowed (nothing is copied then).
    void Process(const Cf32* in, Cf32* out);
    // Where the next blockIn inputs go, for a producer that writes them in place (nullptr while
    // the filter is empty); valid until the next Init.
    Cf32* Input();
    void ProcessInput(Cf32* out);

  private:
    static constexpr int History = MaxTaps;  // samples of the previous calls before the block
    AlignedArray<float> pairs_;  // (taps[2p+1], taps[2p+1], taps[2p], taps[2p]) per pair p
    AlignedArray<Cf32> line_;    // History samples, then the block
    int pairCount_ = 0;
    bool symmetric_ = false;  // taps[i] == taps[tapsLen - 1 - i]: half the products
    int blockIn_ = 0;
};

// Real FIR with double-precision taps on float data, accumulated in double:
// y[n] = sum_k taps[k] x[n - k]. Delay line persists across calls.
class FirF32D {
  public:
    FirF32D() = default;
    FirF32D(const FirF32D&) = delete;
    FirF32D& operator=(const FirF32D&) = delete;

    bool Init(const double* taps, int tapsLen, int maxBlock);
    bool Valid() const { return tapsLen_ != 0; }
    void Reset();
    void Process(const float* in, float* out, int count);  // in == out allowed

  private:
    std::vector<double> tapsReversed_;
    std::vector<double> line_;
    int tapsLen_ = 0;
    int maxBlock_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Complex tone out[n] = magnitude * exp(j (2 pi rFreq n + phase)), n = 0 .. count-1, after which
// phase advances to (phase + 2 pi rFreq count) reduced to [0, 2 pi). The phase is carried in
// double precision and every sample is computed from it (no recursive oscillator drift).
// rFreq is reduced modulo 1 (a tone at rFreq + 1 is the same sampled tone).
// Per-frequency tables are rebuilt only when rFreq changes, so a steady tone costs one complex
// multiply per sample.
class ToneGenerator {
  public:
    static constexpr int MaxBlock = 4096;

    ToneGenerator();
    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

    // 0 <= count <= MaxBlock, out non-null when count > 0. Returns false (nothing written, phase
    // unchanged) otherwise.
    bool Generate(Cf32* out, int count, double magnitude, double rFreq, double& phase);
    // out[n] = src[n] times the tone Generate would give (within a few float roundings), in
    // one pass; in-place (out == src) allowed.
    bool Mix(const Cf32* src, Cf32* out, int count, double magnitude, double rFreq, double& phase);

  private:
    void Rebuild(double rFreq);
    // Rebuilds the tables if rFreq changed, fills bases_ for count samples, advances phase.
    void PrepareBases(int count, double magnitude, double rFreq, double& phase);
    static constexpr int FineSteps = 64;
    double tableFreq_ = -1.0;
    std::vector<std::complex<double>> fine_;    // exp(j 2 pi r k), k < FineSteps
    std::vector<Cf32> fineFloat_;               // the same, rounded to float
    std::vector<std::complex<double>> coarse_;  // exp(j 2 pi r FineSteps m)
    std::vector<float> bases_;       // per run of FineSteps samples: its first tone value (re, im)
    AlignedArray<float> mixTables_;  // fineFloat_, then the same with re and im swapped
    // The tone's value at the phase the last call returned (NaN phase: none).
    static constexpr int ResyncCalls = 256;
    double carriedPhase_ = -1.0;
    double carriedMagnitude_ = 0.0;
    double carriedFreq_ = -1.0;
    std::complex<double> carriedStart_;
    int carriedCalls_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Vector operations. n >= 0; in-place forms end in I. No alignment needed.
void Copy(const float* src, float* dst, int n);
void Copy(const Cf32* src, Cf32* dst, int n);
void Copy(const int32_t* src, int32_t* dst, int n);
void Zero(float* dst, int n);
void Zero(Cf32* dst, int n);
void Add(const float* a, const float* b, float* dst, int n);  // dst = a + b
void AddI(const float* src, float* srcDst, int n);            // srcDst += src
void AddI(const Cf32* src, Cf32* srcDst, int n);
void MulI(const Cf32* src, Cf32* srcDst, int n);     // srcDst *= src (complex product)
void MulCI(float value, float* srcDst, int n);       // srcDst *= value
void Magnitude(const Cf32* src, float* dst, int n);  // |src|
// atan2(im, re) in (-pi, pi], an imaginary part of -0 taken as +0; within a few ulp of
// atan2f (a polynomial arctangent, no call per sample). src and dst must not overlap.
void Phase(const Cf32* src, float* dst, int n);
void RealToCplx(const float* re, const float* im, Cf32* dst, int n);  // im == nullptr: im 0
// Values whose magnitude exceeds level (>= 0) are set to +-level (sign kept); NaN stays NaN.
void ThresholdGtAbsI(float* srcDst, int n, float level);
void Convert(const int32_t* src, float* dst, int n);
// dst[k] = (re[k] * scale, im[k] * scale): two integer channels into complex floats, with each
// product exactly float(x) * scale.
void ConvertToComplex(const int32_t* re, const int32_t* im, float scale, Cf32* dst, int n);
// First-order DC blocker on the real and imaginary parts alike, in place: t = x + pole * s,
// output t - s, s = t, with s carried in `state` from call to call. Zero at 0 Hz, pole at
// `pole`. Eight samples are computed per step from the closed form of the recursion, so results
// agree with the sample-by-sample loop to float rounding, not bit for bit.
void DcBlockI(Cf32* data, int n, float pole, Cf32& state);
// ConvertToComplex and then DcBlockI in one pass (the same results).
void ConvertDcBlock(const int32_t* re, const int32_t* im, float scale, float pole, Cf32& state,
                    Cf32* dst, int n);
// Rounds to the nearest integer, halves to even (the FPU's default), saturating at the int32
// range. NaN becomes 0.
void ConvertRoundNearest(const float* src, int32_t* dst, int n);

// ---------------------------------------------------------------------------------------------
// Spectrum and sample kernels of the demodulators. n: the transform size (even, n bins; the
// sample counts even where said). Arrays do not overlap.
//
// Sideband selection by conjugate mirroring: the mirrored spectrum m keeps the upper side of x
// (lower false: m[k] = x[k] for k < n/2, conj x[n - k] above) or its lower side (m[k] =
// conj x[n - k] below n/2, x[k] above), bins 0 and n/2 as they are; it is Hermitian but for the
// imaginary parts of those two bins.
// out[k] = h[k] m[k] for k = 0 .. n/2: the half spectrum of m times h.
void MulMirroredHalf(const Cf32* h, const Cf32* x, int n, bool lower, Cf32* out);
// out[k] = h[k] gains[k] m[k] for all n bins, reversed holding ReverseBins of x.
void MulMirroredWeighted(const Cf32* h, const Cf32* x, const Cf32* reversed, const float* gains,
                         int n, bool lower, Cf32* out);
// out[0] = x[0], out[k] = x[n - k] for k = 1 .. n - 1: the bins backwards.
void ReverseBins(const Cf32* x, Cf32* out, int n);
// re[i] = Re y[i] and magnitude[i] = |y[i]| of y[i] = (1 - j)(r[i] + j b[i]), with b[i] = b0 + b1
// for even i and b0 - b1 for odd i (n even).
void RotatedRealAndMagnitude(const float* r, float b0, float b1, float* re, float* magnitude,
                             int n);
// re[i] = Re y[i], magnitude[i] = |y[i]|.
void RealAndMagnitude(const Cf32* y, float* re, float* magnitude, int n);

// ---------------------------------------------------------------------------------------------
// Kernels of the display's spectrum frames. Arrays do not overlap unless said.
//
// out[i] = x0[i] w0[i] + x1[i] w1[-i] for i < n: two windowed segments folded, the second under
// a window read backwards from w1 (real gains on complex samples).
void WindowFoldTwo(const Cf32* x0, const float* w0, const Cf32* x1, const float* w1, Cf32* out,
                   int n);
// out[i] = x[i] w[i step] (accumulate: out[i] +=), step +1 or -1.
void WindowScale(const Cf32* x, const float* w, int step, Cf32* out, int n, bool accumulate);
// In place: v -> 20 log10(max(v, floorMagnitude)) - referenceDb held to floorDb ... 0 (a value
// not above floorMagnitude, NaN included, reads as it), by a polynomial logarithm within 3e-5 dB.
void LevelsDb(float* v, int n, float referenceDb, float floorMagnitude, float floorDb);
// Palette indices of one waterfall line from levels (dB + 160): v = (level - floorLevel) x
// brightness / range, index = integer part of (255 v^contrast + 0.5) held to 1 ... 255; 1 at or
// below the floor and when range is 0. scratch: n floats of work.
void WaterfallIndices(const float* level, float* scratch, uint8_t* line, int n, float floorLevel,
                      float range, float brightness, float contrast);
// Per bin k < n, m = |spectrum[k]| scale: avg[k] = (keep avg[k] + m) share and longAvg[k] =
// (longKeep longAvg[k] + m) longShare.
void AverageMagnitudes(const Cf32* spectrum, float scale, float* avg, float* longAvg, int n,
                       float keep, float share, float longKeep, float longShare);
// Per column x < n, from bin b = pixelBin[x] + first (less binCount when it reaches binCount):
// a[x] = avg[b], f[x] = |spectrum[b]| scale, g[x] = longAvg[b].
void GatherColumns(const int32_t* pixelBin, int first, int binCount, const Cf32* spectrum,
                   float scale, const float* avg, const float* longAvg, float* a, float* f,
                   float* g, int n);
// Trace points as (x, y) pairs in xy: x, and the integer part of ((level[x] + offset - top) x
// height / span + 0.5), held to the int32 range.
void TracePoints(const float* level, double offset, double top, double height, double span,
                 int32_t* xy, int n);

// ---------------------------------------------------------------------------------------------
// Fractional interpolation by a tabulated kernel of 24 taps (samples whole - 11 .. whole + 12
// around a position), its taps at a fraction taken linearly between the two nearest of its 256
// phases. Build takes the kernel as a table of Taps x Phases + 1 doubles, entry
// Taps / 2 x Phases + Phases u holding it at offset u samples (-12 <= u <= 12), and makes its
// rows in float (a row is exactly the unit impulse where the table is 1 at u = 0 and 0 at the
// other whole offsets, so that a position on a sample gives that sample bit for bit).
class Interpolator24 {
  public:
    static constexpr int Taps = 24;
    static constexpr int Phases = 256;
    static constexpr int TableSize = Taps * Phases + 1;

    bool Build(const double* table);  // false when out of memory (then Resample gives nothing)
    // The outputs at positions position, position + step, ... while the whole position is below
    // end (each reads history[whole - 11 .. whole + 12]); returns their number. position, whole
    // and phase are left as the loop leaves them: the next position, and the whole position and
    // the phase (0 .. 255) of the last output's fraction. Positions stay below 2^12.
    int Resample(const Cf32* history, double& position, double step, int32_t end, int32_t& whole,
                 int32_t& phase, Cf32* out) const;

  private:
    AlignedArray<float> rows_;
};

}  // namespace tvipp
