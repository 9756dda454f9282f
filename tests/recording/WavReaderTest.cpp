// The I/Q file reader on files of other writers: the refusals and their messages, the chunk
// walk's edge cases, sample conversions, the playback clock, seeking, and continuations that
// must not reach outside the recording's folder or run in circles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

// The smallest layout the reader plays: the format chunk, then the samples. Nothing here checks
// that `fmt` fits `data`, so the refusal cases can pass contradictory formats through it.
std::vector<uint8_t> PlainFile(const Fmt& fmt, const std::vector<uint8_t>& data) {
    return Riff({FmtChunk(fmt), Chunk("data", data)});
}

// A file the reader must turn down and the one warning it must give. A message without a
// placeholder is compared as it stands.
struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;  // %s: the file name
};

// Refusal is the return value 1 from OpenForReading; an accepted file gives its centre frequency,
// or 0 if it names none. The messages are compared whole, so these texts have to match the
// reader's letter for letter, spelling included.
TEST(WavReader, RefusalsAndTheirMessages) {
    const std::string notWav = "%s : is not a supported WAV file";
    const std::string notPcm = "%s : is not an uncompressed PCM file";
    const std::vector<uint8_t> d = Frames16(16);
    std::vector<uint8_t> rifx = PlainFile(Fmt{}, d);
    rifx[3] = 'X';
    // A 14-byte format body is two bytes short of the 16 that end with the bits per sample.
    std::vector<uint8_t> shortFmt =
        Riff({Chunk("fmt ", std::vector<uint8_t>(14, 1)), Chunk("data", d)});
    std::vector<uint8_t> pastEnd = Riff({FmtChunk(Fmt{}), Chunk("JUNK", {1, 2})});
    // JUNK is the last chunk with 2 bytes of content, so its 4-byte size field starts 6 bytes from
    // the end. Setting the lowest byte turns the size 2 into 255, while only 3 bytes follow once
    // the extra one is added.
    pastEnd[pastEnd.size() - 6] = 0xFF;  // JUNK's size now points far past the end
    pastEnd.insert(pastEnd.end(), 0);
    std::vector<uint8_t> ext = FmtChunk(Fmt{0xFFFE, 2, 192000, 4, 16});
    // Drops the 8-byte chunk header (id and size), so that the body can be extended and wrapped
    // again by Chunk() with its new length.
    std::vector<uint8_t> extData(ext.begin() + 8, ext.end());
    // The extension's own length: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format
    // make 22.
    Put16(extData, 22);
    Put16(extData, 16);
    Put32(extData, 3);
    for (uint8_t b : {0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00,
                      0x38, 0x9B, 0x71}) {
        extData.push_back(b);  // an MPEG layer 3 sub-format
    }

    // Some cases fix the order of the checks as well. "format before rate" has both a wrong tag
    // and a wrong rate, and must complain about the tag. The case of 33 channels is consistent in
    // itself (33 x 2 bytes = 66), so that only the size of its frame can get it refused.
    const std::vector<Refusal> cases = {
        {"empty file", {}, notWav},
        {"RIFX", rifx, notWav},
        {"fmt not first", Riff({Chunk("LIST", {1, 2, 3, 4}), FmtChunk(Fmt{}), Chunk("data", d)}),
         notWav},
        {"fmt shorter than 16", shortFmt, notWav},
        {"no data chunk", Riff({FmtChunk(Fmt{}), Chunk("JUNK", d)}), notWav},
        {"chunk size past the end", pastEnd, notWav},
        {"ADPCM", PlainFile(Fmt{2, 2, 192000, 4, 16}, d), notPcm},
        {"extensible MP3", Riff({Chunk("fmt ", extData), Chunk("data", d)}), notPcm},
        {"format before rate", PlainFile(Fmt{2, 2, 48000, 4, 16}, d), notPcm},
        {"12 bits", PlainFile(Fmt{1, 2, 192000, 4, 12}, d),
         "%s : Unsupported sample format (12 bits per sample)"},
        {"16-bit float", PlainFile(Fmt{3, 2, 192000, 4, 16}, d),
         "%s : Unsupported sample format (16 bits per sample)"},
        {"no channels", PlainFile(Fmt{1, 0, 192000, 4, 16}, d), notWav},
        {"block alignment 0", PlainFile(Fmt{1, 2, 192000, 0, 16}, d), notWav},
        {"block alignment not channels x bits", PlainFile(Fmt{1, 2, 192000, 6, 16}, d), notWav},
        {"frame larger than the read buffer allows", PlainFile(Fmt{1, 33, 192000, 66, 16}, d),
         notWav},
        {"48000 Hz", PlainFile(Fmt{1, 2, 48000, 4, 16}, d),
         "48000 : Unsupported sample rate (this versione supports only 192000 sample/sec )"},
    };
    TempFolder dir;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / "bad.wav";
        WriteFile(name, c.bytes);
        // A new rig for each case, so no state of the reader survives from the file refused
        // before.
        WavRig rig(dir.Path());
        MessageRecorder messages;
        EXPECT_EQ(rig.io.OpenForReading(name), 1);
        std::string want = c.message;
        // The name goes in as the full path that was passed to OpenForReading, not as the bare
        // file name. The sample rate message has no placeholder and skips this.
        if (want.find("%s") != std::string::npos) want.replace(want.find("%s"), 2, name);
        EXPECT_EQ(messages.Warnings(), std::vector<std::string>{want});
        // Nothing plays from a refused file.
        std::vector<int32_t> i(512), q(512);
        EXPECT_EQ(rig.io.ReadBlock(i.data(), q.data(), 512), 0);
        // Closing has to work after a failed open too.
        rig.io.CloseReader();
    }

    // A file that cannot be opened at all is refused without a message.
    WavRig rig(dir.Path());
    MessageRecorder messages;
    EXPECT_EQ(rig.io.OpenForReading(dir / "none.wav"), 1);
    // The folder itself exists but is not a file, which is a different failure from a missing
    // name.
    EXPECT_EQ(rig.io.OpenForReading(dir.Path()), 1);
    EXPECT_TRUE(messages.Warnings().empty());
}

// What the chunk walk accepts, and what it then plays.
TEST(WavReader, ChunkWalk) {
    TempFolder dir;
    const std::vector<uint8_t> d = Frames16(700);
    // An "rcvr" chunk larger than the reader keeps: centre frequency at 0, start time at 8.
    std::vector<uint8_t> rcvr(100, 0xEE);
    const uint32_t centre = 7100000, startTime = 1393855509;  // 2014-03-03 14:05:09 UTC
    // Both fields are stored lowest byte first: 7100000 is 0x006C5660 and becomes 60 56 6C 00.
    for (int b = 0; b < 4; ++b) {
        rcvr[b] = static_cast<uint8_t>(centre >> (8 * b));
        rcvr[8 + b] = static_cast<uint8_t>(startTime >> (8 * b));
    }
    const std::vector<uint8_t> auxi = AuxiChunk({2014, 3, 1, 3, 14, 5, 9, 0}, 145800000);
    const std::vector<uint8_t> list = Chunk("LIST", std::vector<uint8_t>(64, 0x7F));

    // `result` is what OpenForReading returns, the centre frequency from "rcvr" or "auxi", or 0
    // without either; `frames` is how many whole frames must play.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t result;
        std::size_t frames;
    };
    // The false leaves out the pad byte after 3 bytes of content, so the next chunk starts at an
    // odd offset. The reader has to find "auxi" there as well as in the padded variant below.
    std::vector<uint8_t> noPad =
        Riff({FmtChunk(Fmt{}), Chunk("odd ", {1, 2, 3}, false), auxi, Chunk("data", d)});
    std::vector<uint8_t> unclosed = Riff({FmtChunk(Fmt{}), auxi, Chunk("data", d)});
    // This counts back from the end of the file, which works because the data chunk comes last and
    // 700 frames of 4 bytes need no pad byte. The size field is the four bytes just before the
    // samples.
    unclosed[unclosed.size() - d.size() - 4] = 0;  // data size 0: a recording never closed
    unclosed[unclosed.size() - d.size() - 3] = 0;
    unclosed[unclosed.size() - d.size() - 2] = 0;
    unclosed[unclosed.size() - d.size() - 1] = 0;
    std::vector<uint8_t> truncated = PlainFile(Fmt{}, d);
    // The data chunk still claims 2800 bytes but 2790 are left, which is 697 whole frames and half
    // of another. A data chunk running past the end is thus played as far as it goes, whereas the
    // JUNK chunk doing so in the refusals test makes the file invalid.
    truncated.erase(truncated.end() - 10, truncated.end());  // the last 2.5 frames missing
    // An "auxi" chunk is used at lengths 68 and 164; one of 76 is passed over, and the result
    // stays 0 although the chunk carries a frequency. Where both chunks are present "rcvr"
    // decides, even though "auxi" comes first in that file.
    const std::vector<Case> cases = {
        {"plain", PlainFile(Fmt{}, d), 0, 700},
        {"96154 Hz", PlainFile(Fmt{1, 2, 96154, 4, 16}, d), 0, 700},
        {"auxi 164", Riff({FmtChunk(Fmt{}), auxi, Chunk("data", d)}), 145800000, 700},
        {"auxi 68",
         Riff({FmtChunk(Fmt{}), AuxiChunk({2014, 3, 1, 3}, 145900000, 68), Chunk("data", d)}),
         145900000, 700},
        {"auxi 76 skipped",
         Riff({FmtChunk(Fmt{}), AuxiChunk({2014, 3, 1, 3}, 145900000, 76), Chunk("data", d)}), 0,
         700},
        {"rcvr of 100 bytes", Riff({FmtChunk(Fmt{}), Chunk("rcvr", rcvr), Chunk("data", d)}),
         7100000, 700},
        {"rcvr wins over auxi",
         Riff({FmtChunk(Fmt{}), auxi, Chunk("rcvr", rcvr), Chunk("data", d)}), 7100000, 700},
        {"odd chunk with pad byte",
         Riff({FmtChunk(Fmt{}), Chunk("odd ", {1, 2, 3}), auxi, Chunk("data", d)}), 145800000, 700},
        {"odd chunk without pad byte", noPad, 145800000, 700},
        {"LIST after the data", Riff({FmtChunk(Fmt{}), Chunk("data", d), list}), 0, 700},
        {"never closed: data to the end", unclosed, 145800000, 700},
        {"truncated: whole frames to the end", truncated, 0, 697},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "f.wav", c.bytes);
        WavRig rig(dir.Path());
        MessageRecorder messages;
        EXPECT_EQ(rig.io.OpenForReading(dir / "f.wav"), c.result);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q);
        ASSERT_EQ(i.size(), c.frames);
        for (std::size_t k = 0; k < i.size(); ++k) {
            ASSERT_EQ(i[k], static_cast<int32_t>(k) * 256) << k;
            ASSERT_EQ(q[k], -static_cast<int32_t>(k) * 256) << k;
        }
        EXPECT_TRUE(messages.Warnings().empty());
    }

    // The "rcvr" start time is taken as local time.
    WriteFile(dir / "f.wav", Riff({FmtChunk(Fmt{}), Chunk("rcvr", rcvr), Chunk("data", d)}));
    WavRig rig(dir.Path());
    ASSERT_EQ(rig.io.OpenForReading(dir / "f.wav"), 7100000);
    const time_t t = startTime;
    std::tm local{};
    // The expected values come from the same conversion on the machine running the test, so it
    // passes in any time zone. Month counts from 0 in StartClock as it does in tm, while the year
    // is the full number.
    localtime_r(&t, &local);
    EXPECT_EQ(rig.io.StartClock.Year, local.tm_year + 1900);
    EXPECT_EQ(rig.io.StartClock.Month, local.tm_mon);
    EXPECT_EQ(rig.io.StartClock.Day, local.tm_mday);
    EXPECT_EQ(rig.io.StartClock.Hour, local.tm_hour);
    EXPECT_EQ(rig.io.StartClock.Second, local.tm_sec);
}

// Every sample format, from the 24-bit scale of a 16-bit sample s (s << 8).
TEST(WavReader, Conversions) {
    const std::vector<int> s = {0, 1, -1, 256, -256, 32767, -32768, 12345, -23456};
    struct Case {
        const char* what;
        Fmt fmt;
        std::vector<uint8_t> data;
        std::vector<int32_t> i, q;
    };
    std::vector<Case> cases;
    {
        Case c{"8-bit mono", Fmt{1, 1, 192000, 1, 8}, {}, {}, {}};
        for (int v : {0, 1, 128, 255, 64}) {
            c.data.push_back(static_cast<uint8_t>(v));
            // 8-bit samples are unsigned with 128 as silence: 0 becomes -8388608, 128 becomes 0
            // and 255 becomes 8323072.
            c.i.push_back((v - 128) * 65536);
        }
        c.q = c.i;
        cases.push_back(c);
    }
    {
        Case c{"24-bit", Fmt{1, 2, 192000, 6, 24}, {}, {}, {}};
        for (int32_t v : {0, 1, -1, 8388607, -8388608, 123456, -654321}) {
            // The second channel differs from the first, so swapped channels show. The division
            // drops the fraction, and the expected Q below uses the same expression, so the two
            // agree: 8388607 gives -4194303.
            for (int32_t x : {v, -v / 2}) {
                for (int b = 0; b < 3; ++b)
                    c.data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * b)));
            }
            c.i.push_back(v);
            c.q.push_back(-v / 2);
        }
        cases.push_back(c);
    }
    {
        Case c{"32-bit integers: the top 24 bits", Fmt{1, 2, 192000, 8, 32}, {}, {}, {}};
        // The lowest value is written as a subtraction because 2147483648 does not fit an int.
        for (int32_t v : {0, 256, -256, 2147483647, -2147483647 - 1, 1000000}) {
            Put32(c.data, static_cast<uint32_t>(v));
            Put32(c.data, static_cast<uint32_t>(v / 3));
            c.i.push_back(v >> 8);
            // The shift rounds down, not towards zero: -256 / 3 is -85, and -85 >> 8 is -1. A
            // reader that divided by 256 would give 0 here.
            c.q.push_back((v / 3) >> 8);
        }
        cases.push_back(c);
    }
    {
        Case c{"float: NaN as 0, beyond full scale clipped", Fmt{3, 2, 192000, 8, 32}, {}, {}, {}};
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The scale is 8388607 on both sides, so -1.0 gives -8388607 and not -8388608. Fractions
        // are cut off: 0.5 gives 4194303.5 and then 4194303. The value 3.0e9 lies beyond the
        // int32_t range once scaled, so clipping has to come before the conversion to an integer.
        const std::vector<std::pair<float, int32_t>> values = {
            {0.5f, 4194303}, {-0.5f, -4194303}, {1.0f, 8388607},   {-1.0f, -8388607}, {nan, 0},
            {inf, 8388607},  {-inf, -8388607},  {3.0e9f, 8388607}, {-2.0f, -8388607}, {1e-9f, 0}};
        for (const auto& [f, want] : values) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(c.data, bits);
            Put32(c.data, bits);
            c.i.push_back(want);
            c.q.push_back(want);
        }
        cases.push_back(c);
    }
    {
        Case c{"float mono", Fmt{3, 1, 192000, 4, 32}, {}, {}, {}};
        for (float f : {0.25f, -0.75f}) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(c.data, bits);
            c.i.push_back(static_cast<int32_t>(f * 8388607.0));
        }
        c.q = c.i;
        cases.push_back(c);
    }
    {
        Case c{"four channels: the first two", Fmt{1, 4, 192000, 8, 16}, {}, {}, {}};
        for (int v : s) {
            // Channels three and four carry 999 and -999, values that would stand out if the step
            // from frame to frame or the choice of channels were wrong.
            for (int x : {v, v / 2, 999, -999}) Put16(c.data, static_cast<uint16_t>(x));
            c.i.push_back(v * 256);
            // Halve first, then scale, since the file holds the halved sample: for v = 1 it holds
            // 0, so Q is 0 and not 128.
            c.q.push_back(v / 2 * 256);
        }
        cases.push_back(c);
    }
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "c.wav", PlainFile(c.fmt, c.data));
        WavRig rig(dir.Path());
        ASSERT_EQ(rig.io.OpenForReading(dir / "c.wav"), 0);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(q, c.q);
    }
}

// The reader fetches many blocks per read call and converts them in bulk. Whatever the calls'
// sizes, it must hand out what a frame-by-frame reader gives: the old per-sample conversion
// below, over files that span several read-ahead buffers and end in a partial frame, read in one
// pattern of blocks of 512, one of single frames and one of mixed sizes, with a seek back into
// data already read ahead and one forward past it.
TEST(WavReader, ReadAheadMatchesPerFrameReading) {
    // Converts the one sample starting at `s` to the 24-bit scale. It is kept separate from the
    // reader's code on purpose of comparison: a change to the reader's conversion must still agree
    // with it.
    const auto perFrame = [](const Fmt& f, const uint8_t* s) -> int32_t {
        if (f.tag == 3) {
            float v;
            std::memcpy(&v, s, 4);
            const double x = static_cast<double>(v) * 8388607.0;
            // Only NaN differs from itself. It has to leave here, because std::clamp would pass it
            // on and converting it to an integer is undefined.
            if (!(x == x)) return 0;
            return static_cast<int32_t>(std::clamp(x, -8388607.0, 8388607.0));
        }
        switch (f.bits) {
            case 8:
                return (static_cast<int32_t>(s[0]) - 128) * 65536;
            case 16:
                return static_cast<int16_t>(s[0] | s[1] << 8) * 256;
            case 24: {
                uint32_t u = s[0] | s[1] << 8 | s[2] << 16;
                // Copies the sign bit of the 24-bit value into the upper byte: FF FF FF becomes
                // 0xFFFFFFFF, which is -1.
                if (u & 0x800000u) u |= 0xFF000000u;
                return static_cast<int32_t>(u);
            }
            default:
                // The top byte is made unsigned before the shift, as a byte of 0x80 or more
                // shifted by 24 would not fit a signed int.
                return static_cast<int32_t>(s[0] | s[1] << 8 | s[2] << 16 |
                                            static_cast<uint32_t>(s[3]) << 24) >>
                       8;
        }
    };
    const std::vector<std::pair<const char*, Fmt>> formats = {
        {"16-bit stereo", Fmt{1, 2, 192000, 4, 16}},
        {"16-bit mono", Fmt{1, 1, 192000, 2, 16}},
        {"16-bit, 3 channels", Fmt{1, 3, 192000, 6, 16}},
        {"24-bit stereo", Fmt{1, 2, 192000, 6, 24}},
        {"24-bit mono", Fmt{1, 1, 192000, 3, 24}},
        {"8-bit stereo", Fmt{1, 2, 192000, 2, 8}},
        {"32-bit stereo", Fmt{1, 2, 192000, 8, 32}},
        {"float stereo", Fmt{3, 2, 192000, 8, 32}},
    };
    TempFolder dir;
    // A fixed seed, so a failure can be repeated with the same data.
    std::mt19937 random(7);
    for (const auto& [what, fmt] : formats) {
        SCOPED_TRACE(what);
        const int align = static_cast<int>(fmt.blockAlign);
        // The 777 extra frames take the data past three full read-ahead buffers, so the end falls
        // inside a further one.
        const int frames = 3 * TWavIO::ReadAheadBytes / align + 777;
        // The align - 1 bytes at the end are the largest possible partial frame, 3 bytes for
        // 16-bit stereo. Each format listed has at least 2 bytes a frame, so there is a partial
        // frame in each file.
        std::vector<uint8_t> data(static_cast<std::size_t>(frames) * align + align - 1);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        if (fmt.tag == 3) {
            // Mostly ordinary samples, a few beyond full scale.
            for (std::size_t k = 0; k + 4 <= data.size(); k += 4) {
                // Random bits taken as floats would mostly be far beyond full scale or close to
                // zero, and would hardly test the scaling.
                const float v = std::uniform_real_distribution<float>(-1.2f, 1.2f)(random);
                std::memcpy(&data[k], &v, 4);
            }
        }
        const std::vector<uint8_t> file = PlainFile(fmt, data);
        WriteFile(dir / "r.wav", file);
        const int second = fmt.channels >= 2 ? static_cast<int>(fmt.bits / 8) : 0;

        // Reads `sizes` in turn (from the start, or from `seekFrame` after `seekAfter` calls)
        // and checks every frame and the position against the per-frame reading.
        const auto play = [&](const char* pattern, const std::vector<int>& sizes,
                              int seekAfter = -1, double seekFraction = 0.0) {
            SCOPED_TRACE(pattern);
            WavRig rig(dir.Path());
            ASSERT_EQ(rig.io.OpenForReading(dir / "r.wav"), 0);
            std::vector<int32_t> i(512), q(512);
            int64_t pos = 0;  // bytes into the data
            for (std::size_t call = 0;; ++call) {
                if (static_cast<int>(call) == seekAfter) {
                    rig.io.SeekFraction(seekFraction);
                    // The position the reader must reach: the fraction of the data size rounded to
                    // the nearest byte, then moved down to the start of its frame. With 4-byte
                    // frames, byte 1003 becomes 1000. Without the second step every later sample
                    // would be put together from two neighbours.
                    pos =
                        static_cast<int64_t>(seekFraction * static_cast<double>(data.size()) + 0.5);
                    pos -= pos % align;
                }
                const int n = sizes[call % sizes.size()];
                // What this call uses up, including a partial frame at the end. With 11 bytes left
                // and 4-byte frames, `take` is 11 but only 2 frames are returned.
                const int64_t take = std::min<int64_t>(static_cast<int64_t>(n) * align,
                                                       static_cast<int64_t>(data.size()) - pos);
                const int got = rig.io.ReadBlock(i.data(), q.data(), n);
                ASSERT_EQ(got, take / align) << "call " << call;
                for (int k = 0; k < got; ++k) {
                    const uint8_t* f = &data[pos + static_cast<int64_t>(k) * align];
                    ASSERT_EQ(i[k], perFrame(fmt, f)) << "frame " << (pos / align + k);
                    ASSERT_EQ(q[k], perFrame(fmt, f + second)) << "frame " << (pos / align + k);
                }
                pos += take;
                // PlayPos is a position in the file and follows the frames handed out, not the
                // bytes already fetched ahead.
                ASSERT_EQ(rig.io.PlayPos, rig.io.DataStart + pos);
                // A short block is the end of the data. Full blocks keep the loop going, so the
                // partial frame guarantees a last call that falls short.
                if (got < n) break;
            }
            EXPECT_EQ(pos, static_cast<int64_t>(data.size())) << "the partial frame is passed";
        };
        play("blocks of 512", {512});
        play("single frames", {1});
        // No size may exceed 512, the length of the `i` and `q` buffers in `play`.
        play("mixed sizes", {1, 7, 512, 300, 511, 2, 64});
        play("a seek back into what was read ahead", {512, 333}, 5, 0.0001);
        // After 3 calls 1124 frames have been read. The data is a little over three buffers long,
        // so 0.6 lands in the second buffer's worth, beyond what the first fetch can hold.
        play("a seek forward past it", {512, 100}, 3, 0.6);
    }
}

// The clock carries seconds into minutes, hours, days, months and years, with Gregorian leap
// years. Each file holds 3 s (8-bit mono: 192000 bytes a second).
TEST(WavReader, ClockAcrossMonthsAndYears) {
    // `start` has its month from 1, as in the file, while the expected `month` counts from 0 like
    // the reader's clock.
    struct Case {
        std::vector<uint16_t> start;  // year, month, dow, day, h, m, s
        int year, month, day, hour, minute, second;
    };
    // Adding 3 s to 23:59:58 on 28 February 2012 gives 00:00:01 on the 29th, month 1; in 2013 the
    // same step reaches 1 March, month 2. The day of the week is 0 in each case, whatever the
    // date. The impossible month leaves the start at zero, and the clock then simply counts the 3
    // s played.
    const std::vector<Case> cases = {
        {{2012, 2, 0, 28, 23, 59, 58}, 2012, 1, 29, 0, 0, 1},  // leap year
        {{2013, 2, 0, 28, 23, 59, 58}, 2013, 2, 1, 0, 0, 1},
        {{1900, 2, 0, 28, 23, 59, 58}, 1900, 2, 1, 0, 0, 1},   // century, not leap
        {{2000, 2, 0, 28, 23, 59, 58}, 2000, 1, 29, 0, 0, 1},  // 400 years: leap
        {{2000, 2, 0, 29, 23, 59, 58}, 2000, 2, 1, 0, 0, 1},
        {{2013, 12, 0, 31, 23, 59, 59}, 2014, 0, 1, 0, 0, 2},
        {{2014, 4, 0, 30, 12, 58, 59}, 2014, 3, 30, 12, 59, 2},
        {{2014, 13, 0, 30, 12, 58, 59}, 0, 0, 0, 0, 0, 3},  // no such month: no start time
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start[0] << "-" << c.start[1] << "-" << c.start[3]);
        WriteFile(dir / "t.wav",
                  Riff({FmtChunk(Fmt{1, 1, 192000, 1, 8}), AuxiChunk(c.start, 1000000),
                        Chunk("data", std::vector<uint8_t>(3 * 192000, 128))}));
        WavRig rig(dir.Path());
        ASSERT_EQ(rig.io.OpenForReading(dir / "t.wav"), 1000000);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q);
        ASSERT_EQ(i.size(), 3u * 192000);
        const TWavIO::TClock& k = rig.io.Clock;
        EXPECT_EQ(k.Year, c.year);
        EXPECT_EQ(k.Month, c.month);
        EXPECT_EQ(k.Day, c.day);
        EXPECT_EQ(k.Hour, c.hour);
        EXPECT_EQ(k.Minute, c.minute);
        EXPECT_EQ(k.Second, c.second);

        // Going back to the start has to reset the clock along with the position, or a second pass
        // would go on counting from the end of the first.
        rig.io.Rewind();
        EXPECT_EQ(rig.io.Clock.Second, rig.io.StartClock.Second);
        EXPECT_EQ(rig.io.PlayPos, rig.io.DataStart);
    }
}

TEST(WavReader, SeekFractionAndRewind) {
    TempFolder dir;
    // 10 s of 8-bit mono whose samples count the seconds.
    std::vector<uint8_t> d(10 * 192000);
    // Second n holds the byte 130 + n, which is read as (2 + n) * 65536, so the first sample of a
    // block tells which second it came from.
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<uint8_t>(130 + k / 192000);
    WriteFile(dir / "s.wav",
              Riff({FmtChunk(Fmt{1, 1, 192000, 1, 8}),
                    AuxiChunk({2014, 3, 1, 3, 14, 5, 0}, 1000000), Chunk("data", d)}));
    WavRig rig(dir.Path());
    ASSERT_EQ(rig.io.OpenForReading(dir / "s.wav"), 1000000);
    std::vector<int32_t> i(512), q(512);
    const auto read = [&] { return rig.io.ReadBlock(i.data(), q.data(), 512); };
    ASSERT_EQ(read(), 512);
    EXPECT_EQ(i[0], 2 * 65536);

    // Out of range: nothing changes.
    for (double x : {1.0, -0.1, 1.5, std::nan("")}) {
        rig.io.SeekFraction(x);
        const int64_t before = rig.io.PlayPos;
        ASSERT_EQ(read(), 512);
        EXPECT_EQ(rig.io.PlayPos, before + 512) << x;
    }

    // 0.75 of 1920000 bytes is byte 1440000, which at 192000 bytes a second is 7.5 s. The sample
    // there is 137, or 9 above silence, and the clock shows the 7 whole seconds.
    rig.io.SeekFraction(0.75);
    EXPECT_EQ(read(), 512);
    EXPECT_EQ(i[0], (2 + 7) * 65536) << "7.5 s in";
    EXPECT_EQ(rig.io.PlayPos, rig.io.DataStart + 1440000 + 512);
    EXPECT_EQ(rig.io.Clock.Second, 7);

    rig.io.Rewind();
    EXPECT_EQ(read(), 512);
    EXPECT_EQ(i[0], 2 * 65536);
    EXPECT_EQ(rig.io.Clock.Second, 0);
}

// Continuations are outside input: only their base name counts, looked up beside the file
// being played; a chain never comes back to a file of its pass and ends at a continuation that
// yields nothing.
TEST(WavReader, ContinuationsStayInTheirFolder) {
    TempFolder dir;
    // `next` goes into the name field of "auxi" and `fill` pads the rest of it. `base` is the
    // value of the first sample, which lets the files of a chain form one unbroken ramp.
    const auto file = [&](const std::string& name, const std::string& next, int frames, int base,
                          char fill = '\0') {
        WriteFile(dir / name,
                  Riff({FmtChunk(Fmt{}), AuxiChunk({2014, 3, 1, 3}, 145800000, 164, next, fill),
                        Chunk("data", Frames16(frames, base))}));
    };
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
    // A perfectly playable file outside the folder. If a path were followed to it, its 5000 frames
    // starting at 9000 would upset both the count and the values.
    WriteFile(dir / "elsewhere/other.wav",
              Riff({FmtChunk(Fmt{}), Chunk("data", Frames16(5000, 9000))}));

    struct Case {
        const char* what;
        std::string start;
        std::size_t frames;  // played in all
        std::vector<std::string> warnings;
    };
    file("a.wav", "C:\\Recordings\\b.wav", 700, 0);       // another receiver's Windows path
    file("b.wav", "/some/where/c.wav  ", 600, 700, ' ');  // space-padded, no NUL
    file("c.wav", "", 300, 1300);
    file("loop1.wav", "loop2.wav", 500, 0);
    file("loop2.wav", dir / "loop1.wav", 500, 500);
    file("self.wav", "self.wav", 500, 0);
    file("out.wav", "../elsewhere/other.wav", 500, 0);
    file("abs.wav", dir / "elsewhere/other.wav", 500, 0);
    file("dots.wav", "..", 500, 0);
    file("empty1.wav", "empty2.wav", 500, 0);
    // This one names a playable successor but has no frames of its own. The chain must stop here
    // and not go on to empty3.wav, so 500 frames play instead of 1000.
    file("empty2.wav", "empty3.wav", 0, 0);
    file("empty3.wav", "", 500, 500);
    file("spaces.wav", "", 500, 0, ' ');
    WriteFile(dir / "refused.wav",
              Riff({FmtChunk(Fmt{}), AuxiChunk({2014, 3, 1, 3}, 145800000, 164, "bad.wav"),
                    Chunk("data", Frames16(500))}));
    WriteFile(dir / "bad.wav", PlainFile(Fmt{1, 2, 44100, 4, 16}, Frames16(10)));
    // The two cases leading elsewhere expect a warning about other.wav in the folder itself: the
    // directory part was dropped and no such file exists there. Loops, "..", blank names and a
    // continuation without data end without a warning. A refused continuation gives two, the
    // reader's reason first and then the failure to open.
    const std::vector<Case> cases = {
        {"chain of three", "a.wav", 1600, {}},
        {"A -> B -> A stops after B", "loop1.wav", 1000, {}},
        {"a file naming itself", "self.wav", 500, {}},
        {"relative path out of the folder",
         "out.wav",
         500,
         {"File " + dir / "other.wav" + " could not be opened for reading"}},
        {"absolute path elsewhere",
         "abs.wav",
         500,
         {"File " + dir / "other.wav" + " could not be opened for reading"}},
        {"'..'", "dots.wav", 500, {}},
        {"continuation without data", "empty1.wav", 500, {}},
        {"spaces only", "spaces.wav", 500, {}},
        {"refused continuation",
         "refused.wav",
         500,
         {"44100 : Unsupported sample rate (this versione supports only 192000 sample/sec )",
          "File " + dir / "bad.wav" + " could not be opened for reading"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavRig rig(dir.Path());
        MessageRecorder messages;
        ASSERT_NE(rig.io.OpenForReading(dir / c.start), 1);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q, 64);
        ASSERT_EQ(i.size(), c.frames);
        for (std::size_t k = 0; k < i.size(); ++k)
            ASSERT_EQ(i[k], static_cast<int32_t>(k % 1600) * 256) << k;
        EXPECT_EQ(messages.Warnings(), c.warnings);
        // The end of a chain leaves its last good file ready to be rewound and played again.
        EXPECT_TRUE(rig.io.ReaderOpen());
    }

    WavRig rig(dir.Path());
    ASSERT_EQ(rig.io.OpenForReading(dir / "b.wav"), 145800000);
    // Opening only trims the padding spaces. The directory stays in the stored name, so it is
    // still there when the continuation is looked up.
    EXPECT_EQ(rig.io.AuxiNextName(), "/some/where/c.wav");
}

}  // namespace
