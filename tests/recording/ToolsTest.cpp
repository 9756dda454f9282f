// The headless tools end to end: trevix-iqgen writes recordings of known signals in the
// program's format, trevix-demod plays them (and files written by sox) in every mode into what
// the sound card would get and into MP3, and refuses what the reader refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

struct TRunResult {
    int status = -1;
    std::string errors;  // standard error
};

TRunResult Shell(const std::string& command, const TempFolder& dir) {
    const std::string err = dir / "stderr.txt";
    TRunResult r;
    const int raw = std::system((command + " 2>" + err).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<uint8_t> e = ReadFile(err);
    r.errors.assign(e.begin(), e.end());
    return r;
}

struct Audio {
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> left, right;
};

Audio ReadAudio(const std::string& name) {
    const std::vector<uint8_t> f = ReadFile(name);
    Audio a;
    if (f.size() < 44) return a;
    a.channels = Get16(f, 22);
    a.rate = static_cast<int>(Get32(f, 24));
    a.bits = Get16(f, 34);
    const std::size_t n = std::min<std::size_t>(Get32(f, 40), f.size() - 44) / 4;
    for (std::size_t k = 0; k < n; ++k) {
        a.left.push_back(static_cast<int16_t>(Get16(f, 44 + 4 * k)));
        a.right.push_back(static_cast<int16_t>(Get16(f, 46 + 4 * k)));
    }
    return a;
}

// Power of the audio at f (Goertzel over the samples from `from` on).
double PowerAt(const std::vector<int16_t>& x, std::size_t from, double f, double rate) {
    const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t k = from; k < x.size(); ++k) {
        const double s0 = x[k] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest audio frequency from 100 to 4000 Hz in steps of 10 Hz, past the first second.
double DominantHz(const std::vector<int16_t>& x) {
    double best = 0, bestHz = 0;
    for (double f = 100; f <= 4000; f += 10) {
        const double p = PowerAt(x, 24000, f, 24000);
        if (p > best) {
            best = p;
            bestHz = f;
        }
    }
    return bestHz;
}

class Tools : public testing::Test {
  protected:
    TempFolder dir;
    const std::string iqgen = TREVIX_IQGEN, demod = TREVIX_DEMOD;
};

// The recording trevix-iqgen writes: the program's header with centre and start time, the
// samples of its signals, at 16 and at 24 bits.
TEST_F(Tools, IqgenWritesTheProgramsFormat) {
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::string file = dir / "tone.wav";
        const TRunResult r =
            Shell(iqgen + " " + file + " --centre 7100000 --seconds 1.5 --bits " +
                      std::to_string(bits) + " --start 2012-02-29T23:59:59Z tone:7101000:-6",
                  dir);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::vector<uint8_t> f = ReadFile(file);
        ASSERT_EQ(f.size(), 216u + 288000u * bits / 4);
        EXPECT_EQ(Get16(f, 34), bits);
        EXPECT_EQ(Get32(f, 76), 7100000u);
        EXPECT_EQ(Get16(f, 44), 2012);  // start
        EXPECT_EQ(Get16(f, 50), 29);
        EXPECT_EQ(Get16(f, 60), 2012);  // stop: 1.5 s later, truncated to whole seconds
        EXPECT_EQ(Get16(f, 62), 3);
        EXPECT_EQ(Get16(f, 66), 1);
        EXPECT_EQ(Get16(f, 72), 0);

        WavRig rig(dir.Path());
        ASSERT_EQ(rig.io.OpenForReading(file), 7100000);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q);
        ASSERT_EQ(i.size(), 288000u);
        // A line at +1000 Hz, -6 dBFS: I = a cos, Q = a sin at 24-bit scale.
        const double a = 0.501187 * 8388607.0;
        for (std::size_t k = 0; k < i.size(); k += 997) {
            const double ph = 2 * M_PI * 1000.0 * static_cast<double>(k) / 192000.0;
            ASSERT_NEAR(i[k], a * std::cos(ph), 400.0) << k;
            ASSERT_NEAR(q[k], a * std::sin(ph), 400.0) << k;
        }
    }
}

// The start time is a UTC date that exists: the second before the epoch is one (its stop time
// falls on the epoch), 30 February is not; the rest of the command line as getopt_long reads
// it (value after '=', options after the signals).
TEST_F(Tools, IqgenStartTimes) {
    const std::string file = dir / "t.wav";
    TRunResult r = Shell(
        iqgen + " " + file + " tone:145801000:-6 --seconds=1 " + "--start 1969-12-31T23:59:59Z",
        dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<uint8_t> f = ReadFile(file);
    ASSERT_EQ(f.size(), 216u + 192000u * 4);
    EXPECT_EQ((std::array<int, 8>{Get16(f, 44), Get16(f, 46), Get16(f, 48), Get16(f, 50),
                                  Get16(f, 52), Get16(f, 54), Get16(f, 56), Get16(f, 58)}),
              (std::array<int, 8>{1969, 12, 3, 31, 23, 59, 59, 0}));
    EXPECT_EQ((std::array<int, 8>{Get16(f, 60), Get16(f, 62), Get16(f, 64), Get16(f, 66),
                                  Get16(f, 68), Get16(f, 70), Get16(f, 72), Get16(f, 74)}),
              (std::array<int, 8>{1970, 1, 4, 1, 0, 0, 0, 0}));
    for (const char* bad : {"2023-02-30T00:00:00Z", "2023-01-01T24:00:00Z",
                            "2023-01-01T00:00:00Zjunk", "2023-01-01"}) {
        SCOPED_TRACE(bad);
        r = Shell(iqgen + " " + file + " --start " + bad + " tone:145801000:-6", dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.errors.find("--start: YYYY-MM-DDTHH:MM:SSZ"), std::string::npos) << r.errors;
    }
}

// Speech for the modulated signals comes from a 16-bit PCM file (sox writes one); other
// widths are refused by name.
TEST_F(Tools, IqgenModulatesSpeechFromAFile) {
    ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0) << "sox is missing";
    const std::string speech = dir / "speech.wav", wide = dir / "wide.wav";
    ASSERT_EQ(Shell("sox -n -r 8000 -b 16 -c 1 " + speech + " synth 0.3 sine 700", dir).status, 0);
    ASSERT_EQ(Shell("sox -n -r 8000 -b 24 -c 1 " + wide + " synth 0.3 sine 700", dir).status, 0);
    const std::string file = dir / "ssb.wav";
    TRunResult r =
        Shell(iqgen + " " + file + " --seconds 0.5 ssb:145803000:-6:audio=" + speech, dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    WavRig rig(dir.Path());
    ASSERT_EQ(rig.io.OpenForReading(file), 145800000);
    std::vector<int32_t> i, q;
    rig.PlayToEnd(i, q);
    ASSERT_EQ(i.size(), 96000u);
    // The line at 3000 + 700 Hz from the centre, at about -6 dBFS in the first speech second.
    double re = 0, im = 0;
    for (std::size_t k = 0; k < 48000; ++k) {
        const double ph = -2 * M_PI * 3700.0 * static_cast<double>(k) / 192000.0;
        re += i[k] * std::cos(ph) - q[k] * std::sin(ph);
        im += i[k] * std::sin(ph) + q[k] * std::cos(ph);
    }
    EXPECT_NEAR(20 * std::log10(std::hypot(re, im) / 48000 / 8388607.0), -6.0, 1.5);

    r = Shell(iqgen + " " + file + " am:145803000:-6:audio=" + wide, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find(wide + ": not 16-bit PCM"), std::string::npos) << r.errors;
}

// Each mode on its own signal of an iqgen recording: the audio carries the signal's tone, the
// same on both channels, as long as the input; the MP3 decodes to the same length.
TEST_F(Tools, DemodPlaysEveryModeIntoWavAndMp3) {
    const std::string file = dir / "band.wav";
    const TRunResult made =
        Shell(iqgen + " " + file +
                  " --centre 145800000 --seconds 4 twotone:145820000:-30:sideband=usb:a=700:b=1900"
                  " twotone:145780000:-30:sideband=lsb:a=700:b=1900"
                  " am:145845000:-26:depth=0.6:audio-hz=1000 "
                  "fm:145755000:-26:deviation=2500:audio-hz=1000"
                  " cw:145860000:-30:on=10:off=0 noise:-80",
              dir);
    ASSERT_EQ(made.status, 0) << made.errors;
    struct Case {
        const char* mode;
        long tune;
        std::vector<double> tones;  // the strongest audio frequency is one of these
    };
    for (const Case& c : {Case{"usb", 145820000, {700, 1900}}, Case{"lsb", 145780000, {700, 1900}},
                          Case{"am", 145845000, {1000}}, Case{"ecss", 145845000, {1000}},
                          Case{"fm", 145755000, {1000}}, Case{"cw", 145860000, {600}}}) {
        SCOPED_TRACE(c.mode);
        const std::string out = dir / "out.wav", mp3 = dir / "out.mp3";
        const TRunResult r = Shell(demod + " " + file + " --out " + out + " --mp3 " + mp3 +
                                       " --mode " + c.mode + " --tune " + std::to_string(c.tune),
                                   dir);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.errors.find("input 4.00 s, audio "), std::string::npos) << r.errors;
        const Audio a = ReadAudio(out);
        EXPECT_EQ(a.rate, 24000);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.bits, 16);
        // 4 s of input, less the chain's start (the decimator's first blocks).
        EXPECT_NEAR(static_cast<double>(a.left.size()), 4 * 24000.0, 512.0);
        EXPECT_EQ(a.left, a.right);
        const double hz = DominantHz(a.left);
        bool found = false;
        for (double t : c.tones) found = found || std::abs(hz - t) <= 20;
        EXPECT_TRUE(found) << "strongest at " << hz << " Hz";

        ASSERT_EQ(std::system("command -v mpg123 >/dev/null 2>&1"), 0) << "mpg123 is missing";
        const TRunResult decoded = Shell("mpg123 -q -w " + (dir / "mp3.wav") + " " + mp3, dir);
        ASSERT_EQ(decoded.status, 0) << decoded.errors;
        const std::vector<uint8_t> w = ReadFile(dir / "mp3.wav");
        ASSERT_GT(w.size(), 44u);
        EXPECT_EQ(Get16(w, 22), 1);
        EXPECT_EQ(Get32(w, 24), 11025u);
        const double seconds = (w.size() - 44) / 2 / 11025.0;
        EXPECT_NEAR(seconds, 4.0, 0.2);
    }
}

// An output that fills up (a link to /dev/full, or a file size limit that the audio passes after
// its header) ends the tool with status 2 and a message that names it, for the audio and for the
// MP3 stream alike, though both are written in large pieces.
TEST_F(Tools, DemodReportsAFullOutput) {
    const std::string file = dir / "band.wav";
    ASSERT_EQ(Shell(iqgen + " " + file + " --centre 145800000 --seconds 2 noise:-60", dir).status,
              0);
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.wav").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.mp3").c_str()), 0);
    struct Case {
        const char* what;
        std::string prefix, options, message;
    };
    for (const Case& c :
         {Case{"audio", "", " --out " + (dir / "full.wav"), dir / "full.wav: cannot write"},
          Case{"audio beyond 50 KB", "trap '' XFSZ; ulimit -f 100; ", " --out " + (dir / "o.wav"),
               dir / "o.wav: write failed"},
          Case{"MP3", "", " --out " + (dir / "o.wav") + " --mp3 " + (dir / "full.mp3"),
               dir / "full.mp3: write failed"}}) {
        SCOPED_TRACE(c.what);
        const TRunResult r =
            Shell("(" + c.prefix + demod + " " + file + " --quiet" + c.options + ")", dir);
        EXPECT_EQ(r.status, 2) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

// Files of another writer: sox's 8-, 24-bit and float files play in every mode; what the reader
// refuses ends the tool with its message and a non-zero status.
TEST_F(Tools, DemodOnSoxFilesAndRefusals) {
    ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0) << "sox is missing";
    const std::vector<std::string> formats = {"-b 8 -e unsigned-integer", "-b 24",
                                              "-b 32 -e floating-point", "-b 16 -c 1"};
    for (const std::string& format : formats) {
        const std::string file = dir / "sox.wav";
        const TRunResult made = Shell(
            "sox -n -r 192000 -c 2 " + format + " " + file + " synth 1 sine 5600 sine 5600", dir);
        ASSERT_EQ(made.status, 0) << made.errors;
        // Every mode on the extensible 24-bit file, the others in one mode.
        const std::vector<std::string> modes =
            format == "-b 24" ? std::vector<std::string>{"am", "ecss", "fm", "lsb", "usb", "cw"}
                              : std::vector<std::string>{"usb"};
        for (const std::string& mode : modes) {
            SCOPED_TRACE(format + " " + mode);
            const TRunResult r = Shell(
                demod + " " + file + " --quiet --out " + (dir / "o.wav") + " --mode " + mode, dir);
            ASSERT_EQ(r.status, 0) << r.errors;
            EXPECT_EQ(r.errors, "") << "--quiet";
            EXPECT_NEAR(static_cast<double>(ReadAudio(dir / "o.wav").left.size()), 24000.0, 512.0);
        }
    }

    const std::string rate = dir / "48k.wav";
    ASSERT_EQ(Shell("sox -n -r 48000 -c 2 -b 16 " + rate + " synth 0.1 sine 1000", dir).status, 0);
    TRunResult r = Shell(demod + " " + rate + " --out " + (dir / "o.wav"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.errors.find(
            "48000 : Unsupported sample rate (this versione supports only 192000 sample/sec )"),
        std::string::npos)
        << r.errors;
    r = Shell(demod + " " + (dir / "missing.wav") + " --out " + (dir / "o.wav"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("cannot open"), std::string::npos) << r.errors;
    for (const std::string& bad :
         {std::string(" --mode wfm"), std::string(" --volume 101"), std::string(" --passband 100"),
          std::string(" --cw-pitch 199"), std::string(" --squelch on"), std::string("")}) {
        SCOPED_TRACE(bad);
        r = Shell(demod + " " + rate + bad + (bad.empty() ? "" : " --out " + (dir / "o.wav")), dir);
        EXPECT_EQ(r.status, 2) << r.errors;
    }
}

}  // namespace
