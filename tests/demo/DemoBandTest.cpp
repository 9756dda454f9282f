// The demo band follows the emulated dongle: a station at F comes out at F - dongle frequency,
// moves when the dongle is tuned, fades at the band's edges and is gone outside it; the gains
// move the band; the default band has its 2 m stations where the demo recording has them.
#include <gtest/gtest.h>

#include <cstdio>

#include "demo/DemoAudio.h"
#include "demo/DemoBand.h"
#include "tests/demo/DemoTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

TDemoBandOptions OneCarrier(double hz, double levelDbfs = -40.0) {
    TDemoBandOptions o;
    TDemoStation s;
    s.Kind = TDemoKind::Carrier;
    s.FrequencyHz = hz;
    s.LevelDbfs = levelDbfs;
    o.Stations = {s};
    o.SyntheticSpeech = true;
    return o;
}

TEST(DemoBand, CarrierSitsAtItsOffsetAndMovesWithTheDongle) {
    constexpr double F = 145830000.0;
    HidEmulator hid;
    TDemoBand band(hid, OneCarrier(F));
    struct Case {
        uint32_t dongleHz;
        double expectedDb;  // at F - dongle; below -200: gone
    };
    const Case cases[] = {
        {145800000, -40.0},   // +30 kHz
        {145810000, -40.0},   // tuned up 10 kHz: +20 kHz
        {145880000, -40.0},   // -50 kHz
        {145830000, -40.0},   // at the centre
        {145740000, -50.3},   // +90 kHz: in the edge's fade (-10.2 dB)
        {145700000, -999.0},  // +130 kHz: outside the band
        {145960000, -999.0},  // -130 kHz
    };
    int64_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dongleHz);
        ASSERT_TRUE(TuneDongle(hid, c.dongleHz));
        const TBandSpectrum spectrum(band, at, 2);
        at += 2 * TBandSpectrum::N;
        const double offset = F - c.dongleHz;
        const double floor = spectrum.Floor();
        if (c.expectedDb < -200.0) {
            // Nothing anywhere stands out of the noise but the DC spur.
            for (int k = 0; k < TBandSpectrum::N; ++k) {
                if (std::abs(k) < 8 || std::abs(k - TBandSpectrum::N) < 8) continue;
                ASSERT_LT(spectrum.power[k], floor + 15.0) << "bin " << k;
            }
            continue;
        }
        EXPECT_NEAR(spectrum.At(offset), c.expectedDb, 1.0);
        // And there alone: 100 Hz to either side is noise.
        EXPECT_LT(spectrum.At(offset + 200.0, 50.0), floor + 15.0);
        EXPECT_LT(spectrum.At(offset - 200.0, 50.0), floor + 15.0);
    }
}

// A dongle whose crystal runs 10 ppm fast receives 1458 Hz above where it is set at 145.8 MHz:
// the carrier comes out that much lower, as the calibration then measures.
TEST(DemoBand, CrystalErrorShiftsTheBand) {
    HidEmulator hid;
    TDemoBandOptions o = OneCarrier(145820000.0);
    o.FrequencyErrorPpm = 10.0;
    TDemoBand band(hid, o);
    ASSERT_TRUE(TuneDongle(hid, 145800000));
    const TBandSpectrum spectrum(band, 0, 1);
    EXPECT_NEAR(spectrum.At(20000.0 - 1458.0), -40.0, 1.0);
    EXPECT_LT(spectrum.At(20000.0, 50.0), spectrum.Floor() + 15.0);
}

TEST(DemoBand, GainsMoveTheBandAsTheSMeterUndoesThem) {
    HidEmulator hid;
    TDemoBand band(hid, OneCarrier(145820000.0, -50.0));
    ASSERT_TRUE(TuneDongle(hid, 145800000, 15));
    const double base = TBandSpectrum(band, 0, 1).At(20000.0);
    ASSERT_TRUE(TuneDongle(hid, 145800000, 25));
    EXPECT_NEAR(TBandSpectrum(band, 1 << 15, 1).At(20000.0) - base, 10.0, 0.3);
    ASSERT_TRUE(TuneDongle(hid, 145800000, 5));
    EXPECT_NEAR(TBandSpectrum(band, 2 << 15, 1).At(20000.0) - base, -10.0, 0.3);

    HidEmulator::Live live{};
    live.ifGain = 15;
    live.lnaGain = 0;
    EXPECT_EQ(TDemoBand::SignalGainDb(live), -24.0);
    live.lnaGain = 1;
    live.mixerGain = 1;
    EXPECT_EQ(TDemoBand::SignalGainDb(live), 19.0);
}

TEST(DemoBand, NoiseFloorAndLevelsAreThoseOfTheOptions) {
    HidEmulator hid;
    TDemoBandOptions o = OneCarrier(145820000.0, -46.0);
    o.NoiseDbfs = -70.0;
    o.DcDbfs = -300.0;
    TDemoBand band(hid, o);
    ASSERT_TRUE(TuneDongle(hid, 145800000));
    std::vector<std::complex<float>> x(192000);
    band.Generate(hid.live(), 0, x.data(), int(x.size()));
    // The noise's power over the band, with the carrier (its power is a^2) taken out.
    double power = 0.0;
    for (auto v : x) power += std::norm(v);
    power /= double(x.size());
    const double carrier = std::pow(10.0, -46.0 / 10.0);
    EXPECT_NEAR(10.0 * std::log10(power - carrier), -70.0, 0.3);
}

// The 2 m group of the default band, the dongle at 145.8 MHz: each station's energy where its
// mode puts it, well over the noise.
TEST(DemoBand, DefaultTwoMetreGroupIsWhereTheDemoRecordingHasIt) {
    HidEmulator hid;
    TDemoBandOptions o;
    o.SyntheticSpeech = true;
    TDemoBand band(hid, o);
    ASSERT_TRUE(TuneDongle(hid, 145800000));
    const TBandSpectrum spectrum(band, 0, 16);  // 2.7 s: speech in every loop
    const double floor = spectrum.Floor();
    struct Case {
        const char* what;
        double lowHz, highHz;  // from the centre
    };
    const Case cases[] = {
        {"USB 145.820", 20300, 22700}, {"LSB 145.780", -22700, -20300},
        {"AM 145.845", 44950, 45050},  {"FM 145.755", -47000, -43000},
        {"CW 145.860", 59950, 60050},  {"carrier 145.730", -70020, -69980},
    };
    for (const Case& c : cases) {
        EXPECT_GT(spectrum.MeanOver(c.lowHz, c.highHz), floor + 10.0) << c.what;
    }
    // Between them, noise: no image of an SSB station on the other side of its carrier.
    EXPECT_LT(spectrum.MeanOver(17300, 19700), floor + 3.0);
    EXPECT_LT(spectrum.MeanOver(-19700, -17300), floor + 3.0);
}

// Fill is Generate at 16 bits: the same samples, rounded.
TEST(DemoBand, FillIsGenerateRoundedTo16Bits) {
    HidEmulator hid;
    TDemoBandOptions o;
    o.SyntheticSpeech = true;
    TDemoBand a(hid, o), b(hid, o);
    std::vector<int16_t> stereo(2 * 1000);
    a.Fill(512, stereo.data(), 1000);
    std::vector<std::complex<float>> x(1000);
    b.Generate(hid.live(), 512, x.data(), 1000);
    for (int n = 0; n < 1000; ++n) {
        ASSERT_EQ(stereo[2 * n], int16_t(std::lround(x[n].real() * 32767.0f))) << n;
        ASSERT_EQ(stereo[2 * n + 1], int16_t(std::lround(x[n].imag() * 32767.0f))) << n;
    }
}

// A mono 16-bit PCM WAV file at `rate`.
void WritePcm(const std::string& name, const std::vector<int16_t>& x, uint32_t rate) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto bytes = uint32_t(2 * x.size());
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(2 * rate);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(x.data(), 2, x.size(), f);
    std::fclose(f);
}

// The phrases are read from the first folder that has them, at any rate, brought to 24000/s;
// without them the band speaks with the synthetic voice and says so.
TEST(DemoAudio, PhrasesFromTheFirstFolderThatHasThemOrTheSyntheticVoice) {
    testsupport::TempFolder empty("demo-empty"), folder("demo-speech");
    // One second of 1 kHz at espeak-ng's 22050/s, at half scale.
    std::vector<int16_t> tone(22050);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = int16_t(std::lround(16000.0 * std::sin(2 * M_PI * 1000.0 * double(n) / 22050.0)));
    WritePcm(folder / DemoSpeechFileName(2), tone, 22050);

    EXPECT_TRUE(LoadDemoSpeech(2, {empty.Path()}).empty());
    const std::vector<float> x = LoadDemoSpeech(2, {empty.Path(), folder.Path()});
    ASSERT_NEAR(double(x.size()), 24000.0, 2.0);
    float peak = 0.0f;
    int crossings = 0;
    for (std::size_t n = 1; n < x.size(); ++n) {
        peak = std::max(peak, std::abs(x[n]));
        crossings += (x[n - 1] < 0.0f) != (x[n] < 0.0f);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6f);         // normalised
    EXPECT_NEAR(crossings, 2000, 4);        // still 1 kHz at the new rate
    EXPECT_NEAR(x[6000 + 6], 1.0f, 0.02f);  // a peak where 1 kHz has one (6 samples in)

    HidEmulator hid;
    TDemoBandOptions o;
    TDemoStation usb;
    usb.Kind = TDemoKind::USB;
    usb.FrequencyHz = 145820000.0;
    usb.Phrase = 2;
    o.Stations = {usb};
    o.SpeechFolder = folder.Path();
    EXPECT_TRUE(TDemoBand(hid, o).SpeechFromFiles());
    usb.Phrase = 9;  // in no folder (the build makes 1 .. DemoSpeechPhrases)
    o.Stations = {usb};
    o.SpeechFolder = empty.Path();
    EXPECT_FALSE(TDemoBand(hid, o).SpeechFromFiles());
}

TEST(DemoAudio, MorseKeyingFollowsTheTiming) {
    // "E" at 12 wpm: a unit is 0.1 s: one on, three off (the character's gap), then 49 off.
    const std::vector<float> key = MorseKeying("E", 12.0);
    EXPECT_EQ(key.size(), std::size_t(53 * 0.1 * DemoAudioRate));
    EXPECT_NEAR(key[std::size_t(0.05 * DemoAudioRate)], 1.0f, 1e-6);
    EXPECT_NEAR(key[std::size_t(0.5 * DemoAudioRate)], 0.0f, 1e-6);
    // The edge rises over 5 ms, not at once.
    EXPECT_NEAR(key[0], 0.5f, 0.05f);
}

}  // namespace
