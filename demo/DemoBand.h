// The demo band: a live I/Q source for the simulated dongle sound card of `trevixplus --demo`.
//
// Stations sit at fixed absolute frequencies (speech in USB, LSB, AM and FM, Morse in CW,
// carriers) over a noise floor, and the band follows the emulated dongle the way the real one
// does: every block reads the dongle's tuned frequency and gains (HidEmulator::live()), a
// station at F comes out at F - dongle frequency, stations that leave the 192 kHz band fade at
// its edges (the dongle's filter from +-80 kHz on) and are gone beyond +-96 kHz, and the gains
// move the whole band as the dongle's amplifiers would (the receiver's S-meter takes them out
// again, so a station reads the same at any gain until the samples clip).
//
// Levels are given at the default front end (LNA on, mixer off, IF gain 15 dB) as peak
// envelope in dBFS (full scale 1.0 on each of I and Q); the default band has its stations
// between S5 and S9: -64 to -40 dBFS over a noise floor of -70 dBFS (over the whole band; -89
// dBFS in 2.4 kHz), with the dongle's small DC spur at the centre.
//
// Cost: each station's modulation is made once, at construction, as a baseband loop at 24000
// samples/s (the speech filtered, the sideband made, the FM phase integrated); the live path
// only interpolates each loop by 8 (a 128-tap polyphase filter), turns it to its offset and
// adds it up, for the stations inside the band, plus table noise. bench/demo measures it.
//
// Threads: built on any thread; Fill and Generate on one thread at a time (the simulated
// card's). The emulator must outlive the band.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Hid.h"
#include "platform/WaveAudioSim.h"

enum class TDemoKind { USB, LSB, AM, FM, CW, Carrier };

struct TDemoStation {
    TDemoKind Kind = TDemoKind::Carrier;
    double FrequencyHz = 0.0;     // the carrier (suppressed in USB and LSB)
    double LevelDbfs = -50.0;     // peak envelope at the default front end
    int Phrase = 1;               // USB, LSB, AM, FM: the speech phrase, 1 .. DemoSpeechPhrases
    std::string Morse;            // CW: the text
    double Wpm = 18.0;            // CW
    double DeviationHz = 2500.0;  // FM: peak deviation
    double Depth = 0.8;           // AM: modulation depth at the speech's peak
    double FadeSeconds = 0.0;     // slow fading (QSB): period; 0 none
    double FadeDb = 0.0;          // and depth
    std::string Name;             // what it is, for people reading a list
};

// The band `trevixplus --demo` receives: the 2 m group around 145.8 MHz of the demo recording
// (USB 145.820, LSB 145.780, AM 145.845, FM 145.755, CW 145.860, a carrier at 145.730), FM on
// the 145.500 calling channel, LSB and CW around 7.1 MHz, USB around 14.2 MHz, a CW beacon at
// 10.106 MHz, a carrier at 10 MHz and AM broadcasts at 198 and 234 kHz.
std::vector<TDemoStation> DefaultDemoStations();

struct TDemoBandOptions {
    std::vector<TDemoStation> Stations;  // empty: DefaultDemoStations()
    std::string SpeechFolder;            // looked in first for the phrases (DemoSpeechFolders)
    bool SyntheticSpeech = false;        // do not look for the phrases: the synthetic voice
    double NoiseDbfs = -70.0;            // RMS of the complex noise over the band; below -200: none
    double DcDbfs = -66.0;               // the DC spur; below -200: none
    double FrequencyErrorPpm = 0.0;      // the dongle's crystal: it receives at f (1 + ppm 1e-6)
    uint32_t Seed = 1;
};

class TDemoBand final : public TSimSignal {
  public:
    static constexpr double Rate = 192000.0;
    static constexpr int Up = 8;               // 192000 / 24000
    static constexpr int Taps = 16;            // per phase of the interpolator
    static constexpr double FlatHz = 80000.0;  // the band is flat to here, then fades to 96 kHz
    static constexpr int Block = 512;

    TDemoBand(const HidEmulator& dongle, const TDemoBandOptions& options = {});

    // TSimSignal: 16-bit I (left) and Q (right), frame `first` of the stream on.
    void Fill(int64_t first, int16_t* stereo, int frames) override;

    // The band as the dongle `live` receives it, complex, full scale 1.0: frames samples from
    // sample `first` on (Fill reads the emulator, then calls this).
    void Generate(const HidEmulator::Live& live, int64_t first, std::complex<float>* out,
                  int frames);

    const std::vector<TDemoStation>& Stations() const { return stations_; }
    // The audio station s carries at DemoAudioRate, one loop (the sideband's real part in USB
    // and LSB, the keying in CW; empty for a carrier): what its demodulator gives back.
    const std::vector<float>& StationAudio(int s) const { return loops_[s].audio; }
    // USB and LSB: the sideband's imaginary part (a demodulator gives back a mix of the two, by
    // the carrier's phase); empty for the others.
    const std::vector<float>& StationQuadrature(int s) const { return loops_[s].quadrature; }
    // The index into StationAudio that band sample n carries (before the interpolator's delay).
    int64_t AudioIndexAt(int s, int64_t n) const;
    // True when every phrase came from the speech files (none made up).
    bool SpeechFromFiles() const { return speechFromFiles_; }

    // dB the dongle's front end adds to the band against the default one (LNA on, mixer off,
    // IF gain 15): IF gain - 15, - 24 with the LNA off, + 19 with the mixer on. The noise
    // floor drops only 14 dB with the LNA off (the next stage's noise).
    static double SignalGainDb(const HidEmulator::Live& live);
    static double NoiseGainDb(const HidEmulator::Live& live);

  private:
    struct Loop {
        std::vector<float> re, im;  // baseband at 24000/s, peak envelope 1
        std::vector<float> audio, quadrature;
        int64_t start = 0;  // loop index at band sample 0
    };
    struct Live {
        double amplitude = 0.0;
        double phase = 0.0;  // radians, of the station's turn to its offset
    };
    void AddStation(std::size_t s, double offsetHz, double gain, int64_t first,
                    std::complex<float>* out, int frames);

    const HidEmulator& dongle_;
    TDemoBandOptions options_;
    std::vector<TDemoStation> stations_;
    std::vector<Loop> loops_;
    std::vector<Live> live_;
    bool speechFromFiles_ = true;
    std::array<std::array<float, Taps>, Up> taps_{};  // per phase, oldest input first
    std::vector<float> gauss_;                        // unit-variance noise table
    uint64_t noiseState_;
    double noiseRms_ = 0.0, dc_ = 0.0;
    // Work space of one block: the loop's samples the block needs.
    std::vector<float> workRe_, workIm_;
    std::array<std::vector<float>, Up> phaseRe_, phaseIm_;  // each phase's outputs
    std::vector<float> interpRe_, interpIm_;                // the block at 192000/s
    std::vector<std::complex<float>> block_;
};
