// The MP3 branch of the block chain writing through the MP3 writer: a file that a third-party
// decoder (mpg123) plays as 11025 Hz mono of the right length carrying the test tone; pause and
// resume in one stream; the stop completing the file only on the next produced block; encoder
// failures; and the branch inside ProcessBlock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "../trevix_mp3/Mp3Frames.h"
#include "RecordingTestUtil.h"
#include "engine/WavLinks.h"
#include "tests/support/ChainRig.h"

using namespace rectest;

namespace {

struct Decoded {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

// Decodes with mpg123 into a WAV file and reads its fmt and data chunks.
Decoded Decode(const std::string& mp3, const TempFolder& dir) {
    Decoded d;
    const std::string wav = dir / "decoded.wav";
    const std::string command = "mpg123 -q -w " + wav + " " + mp3;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> f = ReadFile(wav);
    for (std::size_t p = 12; p + 8 <= f.size();) {
        const std::string id(f.begin() + p, f.begin() + p + 4);
        const uint32_t size = Get32(f, p + 4);
        if (id == "fmt ") {
            d.channels = Get16(f, p + 10);
            d.rate = static_cast<int>(Get32(f, p + 12));
        } else if (id == "data") {
            const std::size_t n = std::min<std::size_t>(size, f.size() - p - 8) / 2;
            for (std::size_t k = 0; k < n; ++k)
                d.samples.push_back(static_cast<int16_t>(Get16(f, p + 8 + 2 * k)));
            break;
        }
        p += 8 + size + (size & 1);
    }
    return d;
}

// Frequency from the zero crossings of the middle half of the signal.
double ToneHz(const Decoded& d) {
    const std::size_t from = d.samples.size() / 4, to = 3 * d.samples.size() / 4;
    int crossings = 0;
    for (std::size_t k = from + 1; k < to; ++k) {
        if ((d.samples[k - 1] < 0) != (d.samples[k] < 0)) ++crossings;
    }
    return crossings / 2.0 * d.rate / static_cast<double>(to - from - 1);
}

struct BranchRig {
    TempFolder dir;
    WavRig wav{dir.Path()};
    TWavMp3Writer sink{wav.io};
    Relaxed<int32_t> state{0};
    std::string name = dir / "audio.mp3";
    std::unique_ptr<TMp3Branch> branch;
    long n = 0;  // samples of the tone so far
    std::vector<int32_t> left = std::vector<int32_t>(512);

    explicit BranchRig(const TMp3Encoder& encoder = LameEncoder()) {
        EXPECT_TRUE(wav.io.OpenForWriting(name));
        branch = std::make_unique<TMp3Branch>(state, &sink, 24000, encoder);
    }
    // One produced block of a 1000 Hz tone at half scale, as the output stage leaves it.
    void Block() {
        for (auto& v : left)
            v = static_cast<int32_t>(
                std::lround(4194303.0 * std::sin(2 * M_PI * 1000.0 * n++ / 24000)));
        branch->Run(left.data(), 512);
    }
};

TEST(Mp3Branch, RecordingDecodesAsTheTone) {
    ASSERT_EQ(std::system("command -v mpg123 >/dev/null 2>&1"), 0)
        << "mpg123 is missing: run scripts/install-deps.sh";
    BranchRig rig;
    rig.state = 2;
    for (int b = 0; b < 200; ++b) rig.Block();  // 4.27 s
    EXPECT_NE(rig.branch->StreamHandle(), 0u);
    EXPECT_EQ(rig.branch->SamplesPerChunk(), 576u);
    EXPECT_LE(rig.branch->Buffered(), 576 + 511);
    rig.state = 0;
    rig.Block();
    EXPECT_EQ(rig.branch->StreamHandle(), 0u);
    EXPECT_FALSE(rig.wav.io.WriterOpen());

    const std::vector<uint8_t> mp3 = ReadFile(rig.name);
    const std::vector<TMp3Frame> frames = ParseMp3Frames(mp3);
    ASSERT_FALSE(frames.empty());
    std::size_t covered = 0;
    for (const TMp3Frame& f : frames) {
        EXPECT_EQ(f.bitrateKbps, 64);
        EXPECT_TRUE(f.crc);
        covered += f.length;
    }
    EXPECT_EQ(covered, mp3.size());
    EXPECT_FALSE(HasVbrHeader(mp3, frames.front()));

    const Decoded d = Decode(rig.name, rig.dir);
    EXPECT_EQ(d.rate, 11025);
    EXPECT_EQ(d.channels, 1);
    // 200 blocks less what was left in the ring at the stop (under a chunk), plus the encoder's
    // delay and the padding of its last frame (under three frames of 576 samples).
    const double seconds = d.samples.size() / 11025.0;
    EXPECT_GT(seconds, (200 * 512 - 575) / 24000.0);
    EXPECT_LT(seconds, 200 * 512 / 24000.0 + 3 * 576 / 11025.0);
    EXPECT_NEAR(ToneHz(d), 1000.0, 5.0);
}

TEST(Mp3Branch, PauseKeepsTheStreamAndStopWaitsForABlock) {
    BranchRig rig;
    rig.state = 2;
    for (int b = 0; b < 50; ++b) rig.Block();
    const uint32_t handle = rig.branch->StreamHandle();
    ASSERT_NE(handle, 0u);
    const std::size_t before = ReadFile(rig.name).size();
    rig.state = 1;
    for (int b = 0; b < 30; ++b) rig.Block();
    EXPECT_EQ(rig.branch->StreamHandle(), handle);
    EXPECT_EQ(ReadFile(rig.name).size(), before) << "nothing encoded while paused";
    rig.state = 2;
    for (int b = 0; b < 50; ++b) rig.Block();
    EXPECT_EQ(rig.branch->StreamHandle(), handle) << "resumed in the same stream";

    // Stopped while no block is produced (the receiver stopped): the file stays open.
    rig.state = 0;
    EXPECT_TRUE(rig.wav.io.WriterOpen());
    EXPECT_EQ(rig.branch->StreamHandle(), handle);
    rig.Block();
    EXPECT_FALSE(rig.wav.io.WriterOpen());

    // One stream: 100 blocks of audio, frames back to back.
    const std::vector<uint8_t> mp3 = ReadFile(rig.name);
    std::size_t covered = 0;
    for (const TMp3Frame& f : ParseMp3Frames(mp3)) covered += f.length;
    EXPECT_EQ(covered, mp3.size());
    if (std::system("command -v mpg123 >/dev/null 2>&1") == 0) {
        const double seconds = Decode(rig.name, rig.dir).samples.size() / 11025.0;
        EXPECT_NEAR(seconds, 100 * 512 / 24000.0, 0.15);
    }
}

// A run that ends during a recording flushes its stream; the next run's stream appends to the
// same file with a freshly filled configuration, and the file stays a sequence of whole frames.
TEST(Mp3Branch, NewRunAppendsANewStream) {
    BranchRig rig;
    rig.state = 2;
    for (int b = 0; b < 40; ++b) rig.Block();
    const std::size_t first = ReadFile(rig.name).size();
    rig.branch = std::make_unique<TMp3Branch>(rig.state, &rig.sink, 24000);
    for (int b = 0; b < 40; ++b) rig.Block();
    EXPECT_EQ(tvmp3::GetConfigField(rig.branch->Configuration(), tvmp3::OffsetStructSize), 331u);
    rig.state = 0;
    rig.Block();
    const std::vector<uint8_t> mp3 = ReadFile(rig.name);
    EXPECT_GT(mp3.size(), first);
    std::size_t covered = 0;
    for (const TMp3Frame& f : ParseMp3Frames(mp3)) covered += f.length;
    EXPECT_EQ(covered, mp3.size());
}

// The recording stopped while the receiver was stopping: the run's end flushes the stream and
// closes the file, as no next block will come to do it.
TEST(Mp3Branch, RunEndingAfterTheStopClosesTheFile) {
    BranchRig rig;
    rig.state = 2;
    for (int b = 0; b < 40; ++b) rig.Block();
    rig.state = 0;  // stopped by the user; the run ends before its next block
    rig.branch.reset();
    EXPECT_FALSE(rig.wav.io.WriterOpen());
    const std::vector<uint8_t> mp3 = ReadFile(rig.name);
    std::size_t covered = 0;
    for (const TMp3Frame& f : ParseMp3Frames(mp3)) covered += f.length;
    EXPECT_EQ(covered, mp3.size());
    EXPECT_GT(mp3.size(), 0u);

    // A run that ends during a recording still keeps the file for the next run.
    BranchRig kept;
    kept.state = 2;
    for (int b = 0; b < 40; ++b) kept.Block();
    kept.branch.reset();
    EXPECT_TRUE(kept.wav.io.WriterOpen());
}

struct FailingEncoder {
    static inline int closes = 0;
    static tvmp3::TMp3Result FailInit(const uint8_t*, std::size_t, uint32_t*, uint32_t*,
                                      uint32_t*) {
        return tvmp3::Mp3InvalidFormat;
    }
    static tvmp3::TMp3Result FailEncode(uint32_t, uint32_t, const int16_t*, uint8_t*, uint32_t,
                                        uint32_t*) {
        return tvmp3::Mp3EncoderFailed;
    }
    static tvmp3::TMp3Result CountClose(uint32_t handle) {
        ++closes;
        return tvmp3::CloseStream(handle);
    }
};

TEST(Mp3Branch, EncoderFailureTurnsTheRecordingOff) {
    TMp3Encoder failInit = LameEncoder();
    failInit.InitStream = FailingEncoder::FailInit;
    TMp3Encoder failEncode = LameEncoder();
    failEncode.EncodeChunk = FailingEncoder::FailEncode;
    failEncode.CloseStream = FailingEncoder::CountClose;
    for (const TMp3Encoder& encoder : {failInit, failEncode}) {
        BranchRig rig(encoder);
        MessageRecorder messages;
        FailingEncoder::closes = 0;
        rig.state = 2;
        rig.Block();
        rig.Block();
        EXPECT_EQ(messages.Warnings(),
                  std::vector<std::string>{
                      "Unrecoverable error(s) when trying to initialize the MP3 encoder"});
        EXPECT_EQ(rig.state, 0);
        EXPECT_EQ(rig.branch->StreamHandle(), 0u);
        // The recording has ended: its file is complete up to the failure and closed.
        EXPECT_FALSE(rig.wav.io.WriterOpen());
        if (encoder.EncodeChunk == FailingEncoder::FailEncode) {
            EXPECT_EQ(FailingEncoder::closes, 1);
        }
        rig.Block();
        EXPECT_EQ(messages.Warnings().size(), 1u) << "off: nothing more is tried";
    }
}

// In the chain: the first block produced while MP3RecState is 2 opens the stream.
TEST(Mp3Branch, ProcessBlockFeedsTheBranch) {
    TempFolder dir;
    WavRig wav(dir.Path());
    MessageRecorder messages;
    ASSERT_TRUE(wav.io.OpenForWriting(dir / "chain.mp3"));
    TWavMp3Writer sink(wav.io);
    TChainRig rig(TRunLinks{.MP3Writer = &sink});
    rig.sdr.TunedFreq = 145005000.0;
    rig.sw.MP3RecState = 2;
    const std::vector<int32_t> zero(512, 0);
    int produced = 0;
    for (int b = 0; b < 1000 && produced < 60; ++b) {
        const bool out = rig.Process(zero, zero);
        if (out) ++produced;
        EXPECT_EQ(rig.Chain().MP3Branch.StreamHandle() != 0, produced > 0) << b;
    }
    ASSERT_EQ(produced, 60);
    EXPECT_TRUE(messages.Fatals().empty());
    rig.sw.MP3RecState = 0;
    EXPECT_TRUE(wav.io.WriterOpen()) << "until the next produced block";
    bool closed = false;
    for (int b = 0; b < 16 && !closed; ++b) {
        closed = rig.Process(zero, zero);
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(wav.io.WriterOpen());
    EXPECT_GT(ReadFile(dir / "chain.mp3").size(), 0u);
}

}  // namespace
