// Known test signals as the dongle delivers them: complex baseband at 192000 samples/s, I as the
// real part, full scale 1.0 on each of I and Q.
//
// A signal is described by one TIqSignal (kind, offset from the centre of the band, level in
// dBFS and the few parameters of its kind); a list of them is summed sample by sample. Every
// sample is computed from its index in double precision, so a generator that is asked for its
// samples in pieces gives exactly what one call would, and long signals do not drift in phase.
// Nothing here allocates after construction; the generator is a plain value owned by one
// thread.
//
// ToIqBlocks turns complex samples into the 24-bit-scale integers of the sound input: each of I
// and Q rounded to a 16-bit sample (x 32767, clipped to -32768 .. 32767) and shifted left by 8.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace iqsignals {

constexpr double SampleRateHz = 192000.0;
constexpr double Scale16 = 32767.0;  // full scale 1.0 -> 16-bit sample

enum class TIqKind {
    Tone,      // one complex exponential at the offset: the same as a Carrier
    Carrier,   // unmodulated carrier
    TwoTone,   // SSB two-tone: lines at offset +- AudioHz and offset +- Audio2Hz (sign by sideband)
    AM,        // carrier (1 + Depth cos(2 pi AudioHz t))
    CW,        // keyed carrier: OnSeconds on, OffSeconds off, raised-cosine edges of EdgeSeconds
    FM,        // constant envelope, frequency offset + DeviationHz sin(2 pi AudioHz t)
    Impulses,  // single-sample impulses of the given peak magnitude, RatePerSecond of them
    Noise,     // white complex Gaussian noise, the level being its RMS magnitude
};

struct TIqSignal {
    TIqKind Kind = TIqKind::Tone;
    double OffsetHz = 0.0;  // from the centre of the band (the dongle frequency), -96000 .. 96000
    double LevelDbfs = -20.0;  // amplitude of each line (TwoTone: of each tone), dB re 1.0
    double PhaseRad = 0.0;  // starting phase of the carrier (Tone, Carrier, AM, CW, FM, Impulses)

    // Modulation.
    double AudioHz = 1000.0;      // AM / FM modulating tone; TwoTone: first tone's audio frequency
    double Audio2Hz = 1900.0;     // TwoTone: second tone's audio frequency
    bool LowerSideband = false;   // TwoTone: lines below the carrier (LSB) instead of above
    double Depth = 0.5;           // AM modulation depth, 0 .. 1
    double DeviationHz = 2500.0;  // FM peak deviation

    // CW keying; OffSeconds 0 keys the carrier on for good (after its first rising edge).
    double OnSeconds = 0.06;
    double OffSeconds = 0.06;
    double EdgeSeconds = 0.005;

    // Impulses: the first at sample FirstSample, then one every SampleRateHz / RatePerSecond.
    double RatePerSecond = 100.0;
    int64_t FirstSample = 0;

    uint32_t Seed = 1;  // Noise
};

// Amplitude of a level in dBFS: 10^(dB / 20).
double LevelToAmplitude(double levelDbfs);

// The sum of the signals, sample after sample, from sample index 0 on.
class TIqGenerator {
  public:
    explicit TIqGenerator(std::vector<TIqSignal> signals);

    // The next `count` samples into out. Successive calls continue the same signal.
    void Generate(std::complex<float>* out, std::size_t count);
    // Index of the next sample to be generated.
    int64_t Position() const { return position_; }

  private:
    struct Noise {
        uint64_t state;
        double spare = 0.0;
        bool hasSpare = false;
    };
    std::complex<double> Sample(std::size_t index, int64_t n);
    double Gaussian(Noise& noise);

    std::vector<TIqSignal> signals_;
    std::vector<double> amplitudes_;  // LevelToAmplitude of each signal
    std::vector<Noise> noise_;        // one generator per signal (unused for other kinds)
    int64_t position_ = 0;
};

// count samples of the list, from sample 0.
std::vector<std::complex<float>> GenerateIq(const std::vector<TIqSignal>& signals,
                                            std::size_t count);

// Complex samples to the sound input's blocks: i[k], q[k] = clip(round(x * 32767)) * 256.
void ToIqBlocks(const std::complex<float>* in, std::size_t count, int32_t* i, int32_t* q);

}  // namespace iqsignals
