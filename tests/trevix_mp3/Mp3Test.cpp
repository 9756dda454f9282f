// The stream encoder on LAME: the configuration record, what a stream reports, the frames it
// writes (bitrate, CRC, no VBR header, no tag) and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Mp3Frames.h"
#include "trevix_mp3/Mp3.h"

using namespace tvmp3;

namespace {

// Encodes `chunks` chunks of a tone (amplitude 0: digital silence) and flushes.
std::vector<uint8_t> EncodeTone(const TMp3ConfigRecord& config, int chunks, double hz,
                                double amplitude) {
    // InitStream has to run first, because the samples per chunk and the output size it reports
    // are what the two buffers below are sized from.
    uint32_t spc = 0, outSize = 0, handle = 0;
    EXPECT_EQ(InitStream(config.data(), config.size(), &spc, &outSize, &handle), Mp3Ok);
    std::vector<uint8_t> stream, out(outSize);
    std::vector<int16_t> pcm(spc);
    // The sample index runs on across chunks, so the tone has no phase jump where one chunk ends
    // and the next starts.
    long n = 0;
    for (int c = 0; c < chunks; ++c) {
        for (auto& s : pcm) {
            // The divisor 24000 is fixed, so the tone comes out at hz only when the config was
            // filled for 24000 samples/s input.
            s = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * M_PI * hz * n++ / 24000)));
        }
        uint32_t bytes = 0;
        EXPECT_EQ(EncodeChunk(handle, spc, pcm.data(), out.data(), outSize, &bytes), Mp3Ok);
        // The output buffer is reused by every call, and only its first `bytes` bytes belong to
        // this one; a count of 0 appends nothing.
        stream.insert(stream.end(), out.begin(), out.begin() + bytes);
    }
    // The flush hands over what the encoder still held, so it must come before CloseStream and its
    // bytes go at the end of the stream.
    uint32_t bytes = 0;
    EXPECT_EQ(DeinitStream(handle, out.data(), outSize, &bytes), Mp3Ok);
    stream.insert(stream.end(), out.begin(), out.begin() + bytes);
    EXPECT_EQ(CloseStream(handle), Mp3Ok);
    return stream;
}

TEST(Mp3Config, ReceiverRecordLayout) {
    const TMp3ConfigRecord r = FillReceiverConfig(24000);
    struct Field {
        TMp3ConfigOffset offset;
        uint32_t value;
    };
    // The first element spells out Field so that the type of the braced list can be deduced; the
    // bare braces after it then convert to the same type.
    for (const Field f : {Field{OffsetKind, 256},      {OffsetStructVersion, 1},
                          {OffsetStructSize, 331},     {OffsetSampleRate, 24000},
                          {OffsetReSampleRate, 11025}, {OffsetMode, 3},
                          {OffsetBitrate, 64},         {OffsetMaxBitrate, 128},
                          {OffsetPreset, 3},           {OffsetMpegVersion, 0},
                          {OffsetPsyModel, 0},         {OffsetEmphasis, 0},
                          {OffsetPrivate, 0},          {OffsetCrc, 1},
                          {OffsetCopyright, 0},        {OffsetOriginal, 0},
                          {OffsetWriteVbrHeader, 0},   {OffsetEnableVbr, 1},
                          {OffsetVbrQuality, 5},       {OffsetAbrBitrate, 64000},
                          {OffsetVbrMethod, 0},        {OffsetNoReservoir, 0},
                          {OffsetStrictIso, 0}}) {
        EXPECT_EQ(GetConfigField(r, f.offset), f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(r[92], 0x05);
    EXPECT_EQ(r[93], 0xFC);
    // The tail of the record, from the reserved area to its last byte, has to be zero; the index
    // is printed to show which byte is not.
    for (std::size_t i = OffsetReserved; i < ConfigSize; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(Mp3Stream, ReportsChunkAndBufferSize) {
    const TMp3ConfigRecord r = FillReceiverConfig(24000);
    uint32_t spc = 0, outSize = 0, handle = 0;
    ASSERT_EQ(InitStream(r.data(), r.size(), &spc, &outSize, &handle), Mp3Ok);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(spc, 576u);
    // This is LAME's documented worst case for one call: 1.25 x 576 samples + 7200 = 7920 bytes.
    EXPECT_EQ(outSize, 7920u);
    EXPECT_LE(outSize, 16384u);
    EXPECT_EQ(CloseStream(handle), Mp3Ok);
    // Closing also retires the handle, so a second close is reported as an invalid handle and not
    // as success.
    EXPECT_EQ(CloseStream(handle), Mp3InvalidHandle);
}

// 64 kbit/s is both the hard minimum asked for and LAME's ceiling at 11025 samples/s, so every
// frame, silent or loud, is a 64 kbit/s MPEG 2.5 layer III mono frame with a CRC.
TEST(Mp3Stream, FramesAre64kbitMpeg25WithCrcAndNoVbrHeader) {
    const TMp3ConfigRecord r = FillReceiverConfig(24000);
    // Silence is the case where a variable-bitrate encoder would drop to smaller frames, so it is
    // tested beside a loud tone.
    for (const double amplitude : {0.0, 12000.0}) {
        SCOPED_TRACE(amplitude);
        const std::vector<uint8_t> stream = EncodeTone(r, 200, 1000.0, amplitude);  // 4.8 s
        const std::vector<TMp3Frame> frames = ParseMp3Frames(stream);
        // Fatal on purpose: frames.front() below needs at least one frame.
        ASSERT_FALSE(frames.empty());
        // 4.8 s of 11025 samples/s in 576-sample frames, plus the encoder's delay and padding.
        EXPECT_GE(frames.size(), 91u);
        // 200 chunks x 576 / 24000 = 4.8 s, which is 52920 samples at 11025 samples/s, or 91.9
        // frames. The lower bound is the whole frames of input, and the upper one leaves about
        // four for delay and padding.
        EXPECT_LE(frames.size(), 96u);
        std::size_t covered = 0;
        for (const TMp3Frame& f : frames) {
            EXPECT_EQ(f.version, TMp3Frame::Mpeg25);
            EXPECT_EQ(f.layer, 3);
            EXPECT_TRUE(f.crc);
            EXPECT_EQ(f.bitrateKbps, 64);
            EXPECT_EQ(f.sampleRate, 11025);
            EXPECT_TRUE(f.mono);
            covered += f.length;
        }
        // The parser stops at the first byte that is not a frame header, or at a frame that is cut
        // short, so leading, embedded or trailing foreign bytes make the sum of frame lengths
        // smaller than the stream.
        EXPECT_EQ(covered, stream.size()) << "bytes outside frames (a tag?)";
        EXPECT_FALSE(HasVbrHeader(stream, frames.front()));
    }
}

TEST(Mp3Stream, Refusals) {
    TMp3ConfigRecord r = FillReceiverConfig(24000);
    uint32_t spc = 0, outSize = 0, handle = 0;
    // The record is 331 bytes long, so 330 is the nearest size that is too short.
    EXPECT_EQ(InitStream(r.data(), 330, &spc, &outSize, &handle), Mp3InvalidConfig);
    struct Case {
        TMp3ConfigOffset offset;
        uint32_t value;
        TMp3Result result;
    };
    // Each case spoils one field in a fresh copy of the good record, so the result can only come
    // from that field. Wrong kind, version or size is expected as an invalid config, and unusable
    // audio settings as an invalid format.
    for (const Case c : {Case{OffsetKind, 0, Mp3InvalidConfig},
                         {OffsetStructVersion, 2, Mp3InvalidConfig},
                         {OffsetStructSize, 330, Mp3InvalidConfig},
                         {OffsetSampleRate, 0, Mp3InvalidFormat},
                         {OffsetMode, 4, Mp3InvalidFormat},
                         {OffsetVbrQuality, 10, Mp3InvalidFormat}}) {
        TMp3ConfigRecord bad = r;
        SetConfigField(bad, c.offset, c.value);
        EXPECT_EQ(InitStream(bad.data(), bad.size(), &spc, &outSize, &handle), c.result)
            << "offset " << c.offset;
    }

    // The good record was never modified, so it opens the stream that the remaining calls misuse.
    ASSERT_EQ(InitStream(r.data(), r.size(), &spc, &outSize, &handle), Mp3Ok);
    // One sample more than a chunk, so that the oversized call below still points at memory that
    // exists.
    std::vector<int16_t> pcm(spc + 1);
    std::vector<uint8_t> out(outSize);
    uint32_t bytes = 99;
    EXPECT_EQ(EncodeChunk(handle, spc + 1, pcm.data(), out.data(), outSize, &bytes),
              Mp3InvalidChunk);
    EXPECT_EQ(EncodeChunk(handle, 0, pcm.data(), out.data(), outSize, &bytes), Mp3InvalidChunk);
    // One byte below the reported size is refused up front, although a real chunk would need far
    // less.
    EXPECT_EQ(EncodeChunk(handle, spc, pcm.data(), out.data(), outSize - 1, &bytes),
              Mp3BufferTooSmall);
    EXPECT_EQ(EncodeChunk(handle + 1000, spc, pcm.data(), out.data(), outSize, &bytes),
              Mp3InvalidHandle);
    // A refused flush must leave the stream open, which the successful CloseStream after it
    // confirms.
    EXPECT_EQ(DeinitStream(handle, out.data(), outSize - 1, &bytes), Mp3BufferTooSmall);
    EXPECT_EQ(CloseStream(handle), Mp3Ok);
    // The same arguments would fit an open stream; only the closed handle makes this call fail.
    EXPECT_EQ(EncodeChunk(handle, spc, pcm.data(), out.data(), outSize, &bytes), Mp3InvalidHandle);
}

}  // namespace
