// Files written by another tool (sox) play with the right values: 8-bit unsigned, 16-bit,
// 24-bit (which sox writes in the extensible form), 32-bit float, and mono.
#include <gtest/gtest.h>

#include <cstdlib>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

TEST(ThirdPartyWav, SoxFilesPlayWithTheirValues) {
    ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0)
        << "sox is missing: run scripts/install-deps.sh";
    TempFolder dir;
    // 2000 frames of 16-bit samples that every width holds exactly (multiples of 256, so the
    // 8-bit file is exact too).
    const int frames = 2000;
    std::vector<int> si, sq;
    std::vector<uint8_t> stereo, mono;
    for (int k = 0; k < frames; ++k) {
        // Both channels run through multiples of 256 from -32768 to 32512, but in different
        // orders: frame 0 is I = -32768, Q = -31488. Swapped channels or a shifted frame would
        // therefore show.
        si.push_back(((k * 7) % 256 - 128) * 256);
        sq.push_back(((k * 13 + 5) % 256 - 128) * 256);
        Put16(stereo, static_cast<uint16_t>(si.back()));
        Put16(stereo, static_cast<uint16_t>(sq.back()));
        Put16(mono, static_cast<uint16_t>(si.back()));
    }
    WriteFile(dir / "stereo.raw", stereo);
    WriteFile(dir / "mono.raw", mono);

    struct Case {
        const char* what;
        const char* input;
        const char* format;
        bool isFloat, isMono;
    };
    for (const Case& c : {Case{"8-bit", "stereo", "-b 8 -e unsigned-integer", false, false},
                          Case{"16-bit", "stereo", "-b 16", false, false},
                          Case{"24-bit", "stereo", "-b 24", false, false},
                          Case{"32-bit float", "stereo", "-b 32 -e floating-point", true, false},
                          Case{"mono 16-bit", "mono", "-b 16", false, true}}) {
        SCOPED_TRACE(c.what);
        const std::string out = dir / "sox.wav";
        // Raw input has no header, so rate, encoding, byte order and channels are all given here;
        // -L matches the order Put16 writes. -D turns dithering off, which would otherwise add
        // noise when sox reduces to 8 bits and break the exact comparison.
        const std::string command =
            std::string("sox -D -t raw -r 192000 -e signed-integer -b 16 -L -c ") +
            (c.isMono ? "1 " : "2 ") + (dir / c.input) + ".raw -D " + c.format + " " + out;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        WavRig rig(dir.Path());
        MessageRecorder messages;
        // 0 means opened without a centre frequency; a refusal would return 1.
        ASSERT_EQ(rig.io.OpenForReading(out), 0);
        // The extensible 24-bit file must also report 1, the plain PCM tag.
        EXPECT_EQ(rig.io.FormatTag, c.isFloat ? 3 : 1);
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q);
        // 2000 frames are three blocks of 512 and one of 464, whose shortness ends the playback.
        // The check also guards the indexing below.
        ASSERT_EQ(i.size(), static_cast<std::size_t>(frames));
        for (int k = 0; k < frames; ++k) {
            const int vi = si[k], vq = c.isMono ? si[k] : sq[k];
            const auto scale = [&](int v) {
                return c.isFloat ? static_cast<int32_t>(v / 32768.0 * 8388607.0) : v * 256;
            };
            ASSERT_EQ(i[k], scale(vi)) << k;
            ASSERT_EQ(q[k], scale(vq)) << k;
        }
        EXPECT_TRUE(messages.Warnings().empty());
    }
}

}  // namespace
