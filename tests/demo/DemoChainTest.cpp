// Each mode's station of the demo band demodulates through the receiver chain: the audio carries
// the station's own audio (its speech, or its keying in CW), far above what the chain gives on
// the same band without the station.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/DemoBand.h"
#include "tests/support/ChainRig.h"

namespace {

constexpr uint32_t Dongle = 145800000;

// The largest correlation of `audio` (24000/s, from band sample 0 on) with the station's audio
// over delays of 0 .. 100 ms, in the audio from fromSeconds on. Sidebands: with the sideband's
// real and imaginary part together (the carrier's phase mixes them). CW: of the audio's envelope
// with the keying.
double Correlation(const TDemoBand& band, int s, std::vector<double> audio, double fromSeconds) {
    const TDemoKind kind = band.Stations()[s].Kind;
    if (kind == TDemoKind::CW) {
        // |audio| smoothed over 2 ms.
        std::vector<double> e(audio.size(), 0.0);
        double sum = 0.0;
        constexpr int W = 48;
        for (std::size_t j = 0; j < audio.size(); ++j) {
            sum += std::abs(audio[j]);
            if (j >= W) sum -= std::abs(audio[j - W]);
            e[j] = sum / W;
        }
        audio = e;
    }
    const std::vector<float>& src = band.StationAudio(s);
    const std::vector<float>& quad = band.StationQuadrature(s);
    const auto size = static_cast<int64_t>(src.size());
    const auto from = static_cast<std::size_t>(fromSeconds * 24000.0);
    double aMean = 0.0, sMean = 0.0;
    for (std::size_t j = from; j < audio.size(); ++j) aMean += audio[j];
    aMean /= double(audio.size() - from);
    for (float v : src) sMean += v;
    sMean /= double(size);
    double aa = 0.0;
    for (std::size_t j = from; j < audio.size(); ++j) aa += (audio[j] - aMean) * (audio[j] - aMean);
    // The source from MaxDelay before the window's first sample on, in a straight line (the
    // loop's index runs on by one per audio sample).
    constexpr int MaxDelay = 2400;  // 100 ms
    const std::size_t count = audio.size() - from;
    const int64_t first = band.AudioIndexAt(s, int64_t(from) * 8) - MaxDelay;
    std::vector<double> x(count + MaxDelay), q(quad.empty() ? 0 : count + MaxDelay);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const auto at = std::size_t(((first + int64_t(k)) % size + size) % size);
        x[k] = src[at] - sMean;
        if (!q.empty()) q[k] = quad[at];
    }
    double best = 0.0;
    for (int d = 0; d <= MaxDelay; ++d) {
        double as = 0.0, ss = 0.0, aq = 0.0, qq = 0.0;
        const double* xd = x.data() + MaxDelay - d;
        for (std::size_t j = 0; j < count; ++j) {
            const double a = audio[from + j] - aMean;
            as += a * xd[j];
            ss += xd[j] * xd[j];
        }
        double r2 = as * as / (aa * ss + 1e-30);
        if (!q.empty()) {
            const double* qd = q.data() + MaxDelay - d;
            for (std::size_t j = 0; j < count; ++j) {
                aq += (audio[from + j] - aMean) * qd[j];
                qq += qd[j] * qd[j];
            }
            r2 += aq * aq / (aa * qq + 1e-30);
        }
        best = std::max(best, std::sqrt(r2));
    }
    return best;
}

// seconds of the band (without station `without`, if >= 0) through the chain in `mode`, tuned
// to tunedHz, the dongle at 145.8 MHz.
std::vector<double> Demodulate(int32_t mode, double tunedHz, double seconds, int without = -1) {
    HidEmulator hid;
    TDemoBandOptions o;
    o.SyntheticSpeech = true;
    o.Stations = DefaultDemoStations();
    if (without >= 0) o.Stations[std::size_t(without)].LevelDbfs = -400.0;
    TDemoBand band(hid, o);
    TChainRig rig(mode);
    rig.pll = int32_t(Dongle);
    rig.sdr.TunedFreq = tunedHz;
    const HidEmulator::Live live{Dongle, 1, 0, 15};
    std::vector<std::complex<float>> x(512);
    std::vector<double> audio;
    const long blocks = long(seconds * 192000.0 / 512.0);
    for (long b = 0; b < blocks; ++b) {
        band.Generate(live, b * 512, x.data(), 512);
        iqsignals::ToIqBlocks(x.data(), 512, rig.i.data(), rig.q.data());
        if (rig.Process(rig.i, rig.q)) {
            for (int n = 0; n < 512; ++n) audio.push_back(rig.left[n] / 8388607.0);
        }
    }
    return audio;
}

struct TModeCase {
    const char* name;
    int32_t mode;
    int station;        // in DefaultDemoStations()
    double tuneFromHz;  // the tuned frequency against the station's
};

class DemoChain : public ::testing::TestWithParam<TModeCase> {};

TEST_P(DemoChain, StationAudioComesOutOfTheChain) {
    const TModeCase& c = GetParam();
    HidEmulator hid;
    TDemoBandOptions o;
    o.SyntheticSpeech = true;
    const TDemoBand band(hid, o);
    const TDemoStation& st = band.Stations()[std::size_t(c.station)];
    const double tuned = st.FrequencyHz + c.tuneFromHz;
    const double with = Correlation(band, c.station, Demodulate(c.mode, tuned, 3.5), 1.5);
    const double without =
        Correlation(band, c.station, Demodulate(c.mode, tuned, 3.5, c.station), 1.5);
    // As a signal-to-noise ratio: r^2 / (1 - r^2).
    const double snrDb = 10.0 * std::log10(with * with / (1.0 - with * with));
    std::printf("%s on %s: correlation %.3f (%.1f dB), without the station %.3f\n", c.name,
                st.Name.c_str(), with, snrDb, without);
    EXPECT_GT(with, 0.8) << c.name;
    EXPECT_LT(without, 0.2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DemoChain,
    ::testing::Values(TModeCase{"USB", ModeUSB, 0, 0.0}, TModeCase{"LSB", ModeLSB, 1, 0.0},
                      TModeCase{"AM", ModeAM, 2, 0.0}, TModeCase{"ECSS", ModeECSS, 2, 0.0},
                      TModeCase{"FM", ModeFM, 3, 0.0}, TModeCase{"CW", ModeCW, 4, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
