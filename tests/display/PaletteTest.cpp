// The waterfall palette and the 8-bit waterfall image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/Palette.h"
#include "display/WaterfallImage.h"

namespace {

// Checks the colour table for the waterfall's byte values and the image that stores those bytes.
// The palette tests share one table, built on first use and not changed afterwards, and compare it
// with listed colours, with straight lines between its defining rows and with its packed 32-bit
// form. The image tests each create their own images, add lines with ScrollUp and read them back
// through Row, which must stay in top-to-bottom order in one block starting at Bits.
const TWaterfallPalette& Palette() {
    static const TWaterfallPalette palette = BuildWaterfallPalette();
    return palette;
}

// Gives the channels numbers, 0 red, 1 green and otherwise blue, so the tests can loop over them.
int Channel(const TRgb& c, int channel) { return channel == 0 ? c.R : channel == 1 ? c.G : c.B; }

TEST(WaterfallPalette, ListedEntriesAreExact) {
    struct Case {
        int index;
        TRgb colour;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},         {1, {0, 0, 4}},         {2, {0, 1, 8}},
        {4, {0, 2, 15}},        {8, {1, 4, 28}},        {16, {3, 8, 50}},
        {32, {10, 18, 84}},     {48, {21, 30, 110}},    {64, {33, 43, 131}},
        {80, {46, 57, 149}},    {96, {62, 72, 164}},    {112, {78, 88, 178}},
        {128, {95, 104, 190}},  {144, {113, 121, 200}}, {160, {131, 139, 210}},
        {176, {151, 158, 219}}, {192, {171, 176, 228}}, {208, {191, 196, 235}},
        {224, {212, 215, 243}}, {240, {234, 236, 250}}, {255, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        const TRgb& got = Palette()[c.index];
        EXPECT_EQ(got, c.colour) << "entry " << c.index << " is (" << int(got.R) << ", "
                                 << int(got.G) << ", " << int(got.B) << ")";
    }
}

TEST(WaterfallPalette, EntriesBetweenRowsStayWithinThreeLevelsOfTheLine) {
    const auto& rows = WaterfallPaletteRows;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        const int lo = rows[r].Index, hi = rows[r + 1].Index;
        for (int i = lo; i <= hi; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                // With blue 50 at index 16 and 84 at 32, the line at 24 is 50 + 34 * 8 / 16 = 67,
                // so 64 to 70 pass. Row indices must rise strictly: two equal ones would give 0 /
                // 0, and a NaN fails the comparison.
                const double line = Channel(rows[r].Colour, ch) + (Channel(rows[r + 1].Colour, ch) -
                                                                   Channel(rows[r].Colour, ch)) *
                                                                      double(i - lo) / (hi - lo);
                EXPECT_LE(std::fabs(Channel(Palette()[i], ch) - line), 3.0)
                    << "entry " << i << " channel " << ch;
            }
        }
    }
}

TEST(WaterfallPalette, EveryChannelRisesFromBlackToWhite) {
    for (int i = 1; i < 256; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // Equal neighbours are allowed, as the dark end needs: red is 0 in entries 0 to 4.
            EXPECT_GE(Channel(Palette()[i], ch), Channel(Palette()[i - 1], ch))
                << "entry " << i << " channel " << ch;
        }
    }
    // Deep blue first: blue leads red and green over the whole ramp below white.
    for (int i = 1; i < 255; ++i) EXPECT_GT(Palette()[i].B, Palette()[i].R) << i;
}

TEST(WaterfallPalette, QtColourTableAndNearestEntry) {
    EXPECT_EQ(PaletteArgb32(TRgb{1, 2, 3}), 0xFF010203u);
    const auto table = PaletteArgb32(Palette());
    EXPECT_EQ(table[0], 0xFF000000u);
    // Entry 16 is (3, 8, 50), and 50 is 0x32; alpha is 0xFF in the top byte.
    EXPECT_EQ(table[16], 0xFF030832u);
    EXPECT_EQ(table[255], 0xFFFFFFFFu);

    for (int i = 0; i < 256; ++i) {
        const int nearest = NearestPaletteIndex(Palette(), Palette()[i]);
        // Colours are compared, not indices, because two entries may share a colour. Together with
        // the next check, a shared colour must resolve to its first entry.
        EXPECT_EQ(Palette()[nearest], Palette()[i]) << i;
        EXPECT_LE(nearest, i);
    }
    // The brush (0, 0, 48) of a new waterfall falls between entries 15 and 16 ((3, 8, 50)).
    const int fill = WaterfallFillIndex();
    EXPECT_GE(fill, 13);
    EXPECT_LE(fill, 16);
}

TEST(WaterfallImage, RowsAreFourByteAlignedContiguousAndFilled) {
    struct Case {
        int width, height, stride;
    };
    // The stride is the width rounded up to a multiple of 4: 835 gives 836, 6 gives 8, and 2048
    // stays as it is.
    for (const Case& c : {Case{835, 351, 836}, Case{2048, 2, 2048}, Case{1, 1, 4}, Case{6, 3, 8}}) {
        TWaterfallImage image;
        image.Create(c.width, c.height, 7);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(image.BytesPerLine(), c.stride);
        for (int y = 0; y < c.height; ++y) {
            ASSERT_EQ(image.Row(y), image.Bits() + y * c.stride);
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(image.Row(y)[x], 7);
        }
    }
    // A zero or negative side must leave an empty image with null Bits, and scrolling it must do
    // nothing.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-3, 5}}) {
        TWaterfallImage image;
        image.Create(w, h, 1);
        EXPECT_TRUE(image.Empty());
        EXPECT_EQ(image.Bits(), nullptr);
        const uint8_t line[4] = {1, 2, 3, 4};
        image.ScrollUp(line, 4);  // nothing to scroll
    }
}

// Line k holds 10 k + x at column x.
std::vector<uint8_t> Line(int k, int width) {
    std::vector<uint8_t> line(width);
    for (int x = 0; x < width; ++x) line[x] = static_cast<uint8_t>(10 * k + x);
    return line;
}

TEST(WaterfallImage, EveryScrollMovesTheRowsUpAndAddsTheNewLineAtTheBottom) {
    for (int height : {1, 2, 4}) {
        TWaterfallImage image;
        image.Create(5, height, 0);
        // Three times round the stored rows, so every row has been the bottom one twice.
        for (int k = 1; k <= 3 * height + 1; ++k) {
            // The temporary line is destroyed when this statement ends, so the checks below also
            // show that ScrollUp copied it.
            image.ScrollUp(Line(k, 5).data(), 5);
            for (int y = 0; y < height; ++y) {
                const int shown = k - (height - 1) + y;  // the line now in row y
                ASSERT_EQ(image.Row(y), image.Bits() + y * image.BytesPerLine());
                for (int x = 0; x < 5; ++x) {
                    ASSERT_EQ(image.Row(y)[x], shown >= 1 ? 10 * shown + x : 0)
                        << "height " << height << " line " << k << " row " << y;
                }
            }
        }
    }
}

TEST(WaterfallImage, AShortLineKeepsTheRestOfTheBottomRow) {
    TWaterfallImage image;
    image.Create(5, 3, 0);
    image.ScrollUp(Line(1, 5).data(), 5);
    image.ScrollUp(Line(2, 5).data(), 2);  // a plot narrower than the image
    const uint8_t* bottom = image.Row(2);
    EXPECT_EQ(bottom[0], 20);
    EXPECT_EQ(bottom[1], 21);
    EXPECT_EQ(bottom[2], 12);  // from line 1, the bottom row before
    EXPECT_EQ(bottom[4], 14);
    // Only five of the nine values fit, so the last column gets 10 * 3 + 4 = 34. The row above now
    // holds the mixed line, with its 12 carried along.
    image.ScrollUp(Line(3, 9).data(), 9);  // wider than the image: cut at its width
    EXPECT_EQ(image.Row(2)[4], 34);
    EXPECT_EQ(image.Row(1)[2], 12);
}

}  // namespace
