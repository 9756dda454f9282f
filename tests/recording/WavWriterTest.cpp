// The I/Q recorder: header layout, sample widths, closing, splitting into continuation files
// and playing them back across the joins; MP3 files as byte streams; record names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "RecordingTestUtil.h"
#include "tests/support/FileSizeLimit.h"

using namespace rectest;

namespace {

// One block of a known signal at 24-bit scale (16-bit values << 8 fit both widths exactly).
void Block(int b, std::vector<int32_t>& i, std::vector<int32_t>& q) {
    i.resize(512);
    q.resize(512);
    for (int k = 0; k < 512; ++k) {
        const int n = b * 512 + k;
        i[k] = static_cast<int32_t>(std::lround(30000.0 * std::sin(0.001 * n))) * 256;
        q[k] = static_cast<int32_t>(std::lround(-20000.0 * std::cos(0.0013 * n))) * 256 + 17;
    }
}

TEST(WavWriter, HeaderOfAClosedRecording) {
    TempFolder dir;
    WavRig rig(dir.Path());
    const std::string name = dir / "a.wav";
    ASSERT_TRUE(rig.io.OpenForWriting(name));
    std::vector<uint8_t> h = ReadFile(name);
    ASSERT_EQ(h.size(), 216u);
    EXPECT_EQ(Get32(h, 4), 0u) << "RIFF size 0 until closed";
    EXPECT_EQ(Get32(h, 212), 0u) << "data size 0 until closed";

    std::vector<int32_t> i, q;
    for (int b = 0; b < 3; ++b) {
        Block(b, i, q);
        ASSERT_TRUE(rig.io.WriteIQ(i.data(), q.data(), 512));
    }
    rig.now = TSystemTime{2014, 3, 1, 3, 15, 6, 1, 7};
    ASSERT_TRUE(rig.io.CloseWriter(""));
    EXPECT_FALSE(rig.io.WriterOpen());

    h = ReadFile(name);
    ASSERT_EQ(h.size(), 216u + 3 * 2048);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(Get32(h, 4), 3u * 2048 + 208);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    struct Field {
        std::size_t at;
        int size;
        uint32_t value;
    };
    for (const Field f :
         {Field{16, 4, 16}, {20, 2, 1},    {22, 2, 2},         {24, 4, 192000},   {28, 4, 768000},
          {32, 2, 4},       {34, 2, 16},   {40, 4, 164},       {44, 2, 2014},     {46, 2, 3},
          {48, 2, 1},       {50, 2, 3},    {52, 2, 14},        {54, 2, 5},        {56, 2, 9},
          {58, 2, 250},     {60, 2, 2014}, {66, 2, 3},         {68, 2, 15},       {70, 2, 6},
          {72, 2, 1},       {74, 2, 7},    {76, 4, 145800000}, {212, 4, 3 * 2048}}) {
        EXPECT_EQ(f.size == 2 ? Get16(h, f.at) : Get32(h, f.at), f.value) << "offset " << f.at;
    }
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "auxi");
    EXPECT_EQ(std::string(h.begin() + 208, h.begin() + 212), "data");
    for (std::size_t k = 80; k < 208; ++k) EXPECT_EQ(h[k], 0) << "offset " << k;
}

// Written 16- and 24-bit samples read back at 24-bit scale (16 bits: the low 8 bits zero), with
// the centre frequency and the clock starting at the UTC start time.
TEST(WavWriter, RoundTrip) {
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        TempFolder dir;
        WavRig rig(dir.Path());
        rig.recordBits = bits;
        const std::string name = dir / "rt.wav";
        ASSERT_TRUE(rig.io.OpenForWriting(name));
        std::vector<int32_t> i, q, wantI, wantQ;
        for (int b = 0; b < 4; ++b) {
            Block(b, i, q);
            ASSERT_TRUE(rig.io.WriteIQ(i.data(), q.data(), 512));
            wantI.insert(wantI.end(), i.begin(), i.end());
            wantQ.insert(wantQ.end(), q.begin(), q.end());
        }
        rig.io.CloseWriter("");
        EXPECT_EQ(ReadFile(name).size(), 216u + 4 * 512 * bits / 4);

        TWavIO& r = rig.io;
        EXPECT_EQ(r.OpenForReading(name), 145800000);
        EXPECT_TRUE(r.HasAuxiNext);
        EXPECT_FALSE(r.HasAuxi);
        EXPECT_FALSE(r.HasRcvr);
        EXPECT_EQ(r.DataStart, 216);
        EXPECT_EQ(r.StartClock.Year, 2014);
        EXPECT_EQ(r.StartClock.Month, 2);  // March, counted from 0
        EXPECT_EQ(r.StartClock.Day, 3);
        EXPECT_EQ(r.StartClock.Hour, 14);
        EXPECT_EQ(r.StartClock.Minute, 5);
        EXPECT_EQ(r.StartClock.Second, 9);
        std::vector<int32_t> gotI, gotQ;
        rig.PlayToEnd(gotI, gotQ);
        ASSERT_EQ(gotI.size(), wantI.size());
        for (std::size_t k = 0; k < wantI.size(); ++k) {
            // 16 bits keep the sample >> 8; both widths then read back exactly what was recorded
            // at the width's resolution.
            const int32_t ei = bits == 16 ? (wantI[k] >> 8) * 256 : wantI[k];
            const int32_t eq = bits == 16 ? (wantQ[k] >> 8) * 256 : wantQ[k];
            ASSERT_EQ(gotI[k], ei) << k;
            ASSERT_EQ(gotQ[k], eq) << k;
        }
        EXPECT_EQ(r.AuxiNextName(), "");
    }
}

TEST(WavWriter, RefusedWritesAndWidths) {
    TempFolder dir;
    WavRig rig(dir.Path());
    std::vector<int32_t> i(512), q(512);
    EXPECT_FALSE(rig.io.WriteIQ(i.data(), q.data(), 512)) << "nothing open";
    EXPECT_FALSE(rig.io.OpenForWriting(dir / "missing-folder/x.wav"));
    EXPECT_FALSE(rig.io.CloseWriter(""));
    rig.recordBits = 20;
    ASSERT_TRUE(rig.io.OpenForWriting(dir / "odd.wav"));
    EXPECT_FALSE(rig.io.WriteIQ(i.data(), q.data(), 512)) << "only 16 and 24 bits are written";
    rig.io.CloseWriter("");
    EXPECT_EQ(ReadFile(dir / "odd.wav").size(), 216u);
}

TEST(WavWriter, Mp3FileIsAPlainByteStream) {
    TempFolder dir;
    WavRig rig(dir.Path());
    const std::string name = dir / "a.MP3";
    ASSERT_TRUE(rig.io.OpenForWriting(name));
    const uint8_t bytes[5] = {0xFF, 0xF3, 1, 2, 3};
    EXPECT_TRUE(rig.io.WriteBytes(bytes, 5));
    std::vector<int32_t> i(512), q(512);
    EXPECT_FALSE(rig.io.WriteIQ(i.data(), q.data(), 512));
    EXPECT_TRUE(rig.io.CloseWriter(""));
    EXPECT_EQ(ReadFile(name), std::vector<uint8_t>(bytes, bytes + 5));
}

// A split with a small threshold: the first file names the second, the last names none, the
// names never collide, and playback crosses every join without a gap.
TEST(WavWriter, SplitChainsAndPlaysAcross) {
    TempFolder dir;
    const int64_t threshold = 11 * 2048 - 1;  // the 11th block of each file splits it
    WavRig rig(dir.Path(), threshold);
    MessageRecorder messages;
    const std::string first = dir / "first.wav";
    ASSERT_TRUE(rig.io.OpenForWriting(first));
    std::vector<int32_t> i, q, wantI;
    for (int b = 0; b < 30; ++b) {
        Block(b, i, q);
        ASSERT_TRUE(rig.io.WriteIQ(i.data(), q.data(), 512)) << b;
        for (int32_t v : i) wantI.push_back((v >> 8) * 256);
    }
    const std::string last = rig.io.WriterName();
    rig.io.CloseWriter("");
    EXPECT_TRUE(messages.Warnings().empty());

    // The clock stood still, so the continuations got suffixes instead of one name.
    const std::string second = dir / "Trevix+_20140303_140509Z_145800kHz.wav";
    const std::string third = dir / "Trevix+_20140303_140509Z_145800kHz_2.wav";
    EXPECT_EQ(last, third);
    struct Part {
        std::string name, next;
        uint32_t data;
    };
    for (const Part& p : {Part{first, second, 11 * 2048}, Part{second, third, 11 * 2048},
                          Part{third, "", 8 * 2048}}) {
        const std::vector<uint8_t> f = ReadFile(p.name);
        ASSERT_EQ(f.size(), 216u + p.data) << p.name;
        EXPECT_EQ(Get32(f, 212), p.data);
        EXPECT_EQ(Get32(f, 4), p.data + 208);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[112])), p.next) << p.name;
    }

    std::vector<int32_t> gotI, gotQ;
    ASSERT_EQ(rig.io.OpenForReading(first), 145800000);
    rig.PlayToEnd(gotI, gotQ);
    EXPECT_EQ(gotI, wantI);
    EXPECT_EQ(rig.io.ReaderName(), third);
    EXPECT_EQ(messages.Warnings(), std::vector<std::string>{});

    // The position spans the whole recording: half of it lies in the second file (15 of 30
    // blocks), and a seek goes there. After it the blocks no longer line up with the joins:
    // still no gap.
    ASSERT_EQ(rig.io.OpenForReading(first), 145800000);
    EXPECT_EQ(rig.io.ChainParts, 3);
    EXPECT_EQ(rig.io.ChainLength, 30 * 2048);
    rig.io.SeekFraction(0.5);
    gotI.clear();
    gotQ.clear();
    std::vector<int32_t> bi(512), bq(512);
    ASSERT_EQ(rig.io.ReadBlock(bi.data(), bq.data(), 512), 512);
    EXPECT_EQ(rig.io.ReaderName(), second);
    EXPECT_NEAR(rig.io.PlayedFraction(), 16.0 / 30.0, 1e-9);
    gotI.assign(bi.begin(), bi.end());
    rig.PlayToEnd(gotI, gotQ);
    const std::size_t from = 15 * 512;
    EXPECT_EQ(gotI, std::vector<int32_t>(wantI.begin() + from, wantI.end()));
    EXPECT_DOUBLE_EQ(rig.io.PlayedFraction(), 1.0);

    // Rewind goes back to the first file of the recording, not to the start of the last.
    rig.io.Rewind();
    EXPECT_EQ(rig.io.ReaderName(), first);
    EXPECT_EQ(rig.io.PlayedFraction(), 0.0);
    gotI.clear();
    gotQ.clear();
    rig.PlayToEnd(gotI, gotQ);
    EXPECT_EQ(gotI, wantI);

    // Moved as a whole, the recording still plays: continuations are found beside the file.
    const std::string moved = dir / "moved";
    ASSERT_EQ(::mkdir(moved.c_str(), 0755), 0);
    for (const std::string& n : {first, second, third}) {
        const std::string to = moved + n.substr(n.find_last_of('/'));
        ASSERT_EQ(std::rename(n.c_str(), to.c_str()), 0);
    }
    ASSERT_EQ(rig.io.OpenForReading(moved + "/first.wav"), 145800000);
    gotI.clear();
    gotQ.clear();
    rig.PlayToEnd(gotI, gotQ);
    EXPECT_EQ(gotI.size(), wantI.size());
    EXPECT_TRUE(messages.Warnings().empty());

    // Looping playback plays the whole recording too (the transport rewinds it to its first
    // file at the end).
    rig.loop = true;
    ASSERT_EQ(rig.io.OpenForReading(moved + "/first.wav"), 145800000);
    gotI.clear();
    gotQ.clear();
    rig.PlayToEnd(gotI, gotQ);
    EXPECT_EQ(gotI.size(), wantI.size());
}

// A recording never replaces a file: a name that exists (a second start within the same
// second, a file of the user's) is refused and the file kept as it was; a file whose header
// could not be written is removed; the tools' Replace mode overwrites.
TEST(WavWriter, FilesAreCreatedExclusively) {
    TempFolder dir;
    WavRig rig(dir.Path());
    const std::string name = dir / "taken.wav";
    {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        std::fputs("the first recording", f);
        std::fclose(f);
    }
    EXPECT_FALSE(rig.io.OpenForWriting(name));
    EXPECT_TRUE(rig.io.LastCreateExisted());
    EXPECT_EQ(ReadFile(name).size(), 19u);
    EXPECT_FALSE(rig.io.OpenForWriting(dir / "no/such/folder.wav"));
    EXPECT_FALSE(rig.io.LastCreateExisted());

    {
        testsupport::FileSizeLimit full(100);  // the header does not fit
        EXPECT_FALSE(rig.io.OpenForWriting(dir / "cut.wav"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.wav"));

    ASSERT_TRUE(rig.io.OpenForWriting(name, TWavIO::TCreate::Replace));
    ASSERT_TRUE(rig.io.CloseWriter(""));
    EXPECT_EQ(ReadFile(name).size(), 216u);

    // Two recordings started within one second: two files, the first complete.
    TRecordEnv env{dir.Path() + "/", [] { return TSystemTime{2014, 3, 1, 3, 14, 5, 9, 250}; },
                   nullptr};
    Relaxed<int32_t> bits(16);
    Relaxed<bool> loop(false);
    TWavIO a(TWavIOLinks{env, bits, loop}), b(TWavIOLinks{env, bits, loop});
    std::vector<int32_t> i(512, 256), q(512, 256);
    const std::string first = MakeRecordName(env, ".wav");
    ASSERT_TRUE(a.OpenForWriting(first));
    ASSERT_TRUE(a.WriteIQ(i.data(), q.data(), 512));
    ASSERT_TRUE(a.CloseWriter(""));
    EXPECT_FALSE(b.OpenForWriting(first)) << "the name of the first";
    const std::string second = MakeRecordName(env, ".wav");
    EXPECT_NE(second, first);
    ASSERT_TRUE(b.OpenForWriting(second));
    ASSERT_TRUE(b.CloseWriter(""));
    EXPECT_EQ(ReadFile(first).size(), 216u + 2048u);
}

TEST(WavWriter, FailedSplitWarnsAndStops) {
    TempFolder dir;
    WavRig rig(dir.Path() + "/not-there", 2047);
    MessageRecorder messages;
    ASSERT_TRUE(rig.io.OpenForWriting(dir / "a.wav"));
    std::vector<int32_t> i(512), q(512);
    EXPECT_FALSE(rig.io.WriteIQ(i.data(), q.data(), 512));
    EXPECT_EQ(messages.Warnings(),
              std::vector<std::string>{"Unable to create a new output WAV file"});
    EXPECT_FALSE(rig.io.WriterOpen());
    // The first file was completed and ends the recording: it names no continuation, as
    // none could be made.
    const std::vector<uint8_t> f = ReadFile(dir / "a.wav");
    EXPECT_EQ(Get32(f, 212), 2048u);
    EXPECT_EQ(f[112], 0) << "a next-file name pointing at nothing";
    EXPECT_TRUE(rig.io.NextName().empty());
}

// The next-name field holds the full path when it fits its 96 bytes with the NUL, else the base
// name.
TEST(WavWriter, NextNameField) {
    TempFolder dir;
    WavRig rig(dir.Path());
    const std::string shortName(95, 'a');
    const std::string longPath = "/" + std::string(120, 'd') + "/next.wav";
    struct Case {
        std::string next, field;
    };
    for (const Case& c : {Case{shortName, shortName}, Case{longPath, "next.wav"},
                          Case{"/x/" + std::string(96, 'b'), ""}}) {
        ASSERT_TRUE(rig.io.OpenForWriting(dir / "n.wav", TWavIO::TCreate::Replace));
        ASSERT_TRUE(rig.io.CloseWriter(c.next.c_str()));
        const std::vector<uint8_t> f = ReadFile(dir / "n.wav");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[112]),
                              strnlen(reinterpret_cast<const char*>(&f[112]), 96)),
                  c.field);
        EXPECT_EQ(f[207], 0);
    }
}

TEST(RecordName, NamesFromTimeAndFrequency) {
    TempFolder dir;
    Relaxed<int32_t> pll(145800000);
    TRecordEnv env{dir.Path() + "/", [] { return TSystemTime{2014, 3, 1, 3, 14, 5, 9, 0}; }, &pll};
    EXPECT_EQ(MakeRecordName(env, ".wav"), dir / "Trevix+_20140303_140509Z_145800kHz.wav");
    EXPECT_EQ(MakeRecordName(env, ".mp3"), dir / "Trevix+_20140303_140509Z.mp3");
    pll = 7030499;  // rounded to the nearest kHz
    EXPECT_EQ(MakeRecordName(env, ".wav"), dir / "Trevix+_20140303_140509Z_7030kHz.wav");
    pll = 7030500;
    EXPECT_EQ(MakeRecordName(env, ".wav"), dir / "Trevix+_20140303_140509Z_7031kHz.wav");

    // An existing file is never the answer.
    WriteFile(dir / "Trevix+_20140303_140509Z.mp3", {1});
    EXPECT_EQ(MakeRecordName(env, ".mp3"), dir / "Trevix+_20140303_140509Z_2.mp3");
    WriteFile(dir / "Trevix+_20140303_140509Z_2.mp3", {1});
    EXPECT_EQ(MakeRecordName(env, ".mp3"), dir / "Trevix+_20140303_140509Z_3.mp3");
}

}  // namespace
