// ReadPcm16Audio: the plain PCM files of sound tools (the speech trevix-iqgen modulates), with
// the chunk shapes such tools write.
#include <gtest/gtest.h>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

// Lays samples out little-endian as a data chunk holds them. The cast keeps the two's complement
// bits, so -2 becomes the bytes FE FF.
std::vector<uint8_t> Samples(const std::vector<int16_t>& v) {
    std::vector<uint8_t> d;
    for (const int16_t s : v) Put16(d, static_cast<uint16_t>(s));
    return d;
}

// Overwrites only the data chunk's size field; the samples and the RIFF size stay as built, so
// header and contents disagree on purpose. The file must contain a data chunk, since finding one
// is the loop's only exit.
std::vector<uint8_t> WithDataSize(std::vector<uint8_t> f, uint32_t size) {
    // The "data" header is the last chunk's: find it from the end.
    for (std::size_t p = f.size() - 8;; --p) {
        if (std::memcmp(&f[p], "data", 4) == 0) {
            for (int b = 0; b < 4; ++b) f[p + 4 + b] = static_cast<uint8_t>(size >> (8 * b));
            return f;
        }
    }
}

TEST(PcmAudio, ReadsTheFirstChannelOfWhatSoundToolsWrite) {
    // The fields are tag, channels, rate, bytes per frame and bits, so a stereo frame takes 4
    // bytes and a mono one 2.
    const Fmt mono{1, 1, 8000, 2, 16}, stereo{1, 2, 22050, 4, 16};
    // Chunk stores size 3 in both variants, but only this one gets a zero byte after it. Placed
    // first in the file, it puts the fmt header at offset 24; without the pad that header sits at
    // 12 + 8 + 3 = 23.
    const std::vector<uint8_t> odd = Chunk("LIST", {'a', 'b', 'c'});
    const std::vector<uint8_t> oddUnpadded = Chunk("LIST", {'a', 'b', 'c'}, false);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t rate;
        std::vector<int16_t> first;
    };
    const std::vector<uint8_t> monoData = Chunk("data", Samples({1, -2, 32767, -32768}));
    std::vector<uint8_t> ragged = Riff({FmtChunk(mono), Chunk("data", Samples({5, 6, 7}))});
    ragged.push_back(0x11);  // half a frame past the data: not a sample
    // The data holds 8 bytes, four mono samples. Sizes 0 and 0x7FFFFFFF must both give all four,
    // while a size of 4 is honoured and gives two. In the stereo case the frames are (1, 100) and
    // (-3, 300), so the first channel is 1, -3.
    const Case cases[] = {
        {"mono", Riff({FmtChunk(mono), monoData}), 8000, {1, -2, 32767, -32768}},
        {"stereo",
         Riff({FmtChunk(stereo), Chunk("data", Samples({1, 100, -3, 300}))}),
         22050,
         {1, -3}},
        {"odd chunk, padded", Riff({odd, FmtChunk(mono), monoData}), 8000, {1, -2, 32767, -32768}},
        {"odd chunk, pad left out",
         Riff({oddUnpadded, FmtChunk(mono), monoData}),
         8000,
         {1, -2, 32767, -32768}},
        {"streamed: size past the end",
         WithDataSize(Riff({FmtChunk(mono), monoData}), 0x7FFFFFFF),
         8000,
         {1, -2, 32767, -32768}},
        {"streamed: size 0",
         WithDataSize(Riff({FmtChunk(mono), monoData}), 0),
         8000,
         {1, -2, 32767, -32768}},
        {"a data size shorter than the file",
         WithDataSize(Riff({FmtChunk(mono), monoData}), 4),
         8000,
         {1, -2}},
        {"a half frame at the end", ragged, 8000, {5, 6, 7}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "a.wav", c.file);
        TPcmAudio audio;
        ASSERT_EQ(ReadPcm16Audio(dir / "a.wav", audio), TPcmReadResult::Ok);
        EXPECT_EQ(audio.FramesPerSecond, c.rate);
        EXPECT_EQ(audio.FirstChannel, c.first);
    }
}

// The two refusals differ: NotPcm16 covers an unsuitable format and data that comes before its fmt
// chunk, NotWav a file without RIFF form or data, or one that doesn't exist.
TEST(PcmAudio, RefusesWhatIsNotPlain16BitPcm) {
    const std::vector<uint8_t> data = Chunk("data", Samples({1, 2, 3, 4}));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        TPcmReadResult result;
    };
    // Valid except for its first byte, so only the RIFF check can be what refuses it.
    std::vector<uint8_t> notRiff = Riff({FmtChunk({1, 1, 8000, 2, 16}), data});
    notRiff[0] = 'X';
    const Case cases[] = {
        {"24 bits", Riff({FmtChunk({1, 1, 8000, 3, 24}), data}), TPcmReadResult::NotPcm16},
        {"float", Riff({FmtChunk({3, 1, 8000, 4, 32}), data}), TPcmReadResult::NotPcm16},
        {"no channels", Riff({FmtChunk({1, 0, 8000, 2, 16}), data}), TPcmReadResult::NotPcm16},
        {"data before fmt", Riff({data, FmtChunk({1, 1, 8000, 2, 16})}), TPcmReadResult::NotPcm16},
        {"no data", Riff({FmtChunk({1, 1, 8000, 2, 16})}), TPcmReadResult::NotWav},
        {"not RIFF", notRiff, TPcmReadResult::NotWav},
        {"empty", {}, TPcmReadResult::NotWav},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "a.wav", c.file);
        TPcmAudio audio;
        EXPECT_EQ(ReadPcm16Audio(dir / "a.wav", audio), c.result);
        // A refusal must leave no samples behind, whichever stage it came from.
        EXPECT_TRUE(audio.FirstChannel.empty());
    }
    TPcmAudio audio;
    EXPECT_EQ(ReadPcm16Audio(dir / "missing.wav", audio), TPcmReadResult::NotWav);
}

}  // namespace
