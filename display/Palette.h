// The waterfall palette: 256 colours for the 8-bit waterfall image.
//
// Entry 0 is black and never appears in a waterfall line (lines use 1 ... 255); entries 1 ... 255
// rise from black through deep blue to white. The window shows the image through an indexed
// Qt image whose colour table is PaletteArgb32() of these entries.
#pragma once

#include <array>
#include <cstdint>

struct TRgb {
    uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

using TWaterfallPalette = std::array<TRgb, 256>;

// The anchor colours of the ramp, every 16 entries (and 255).
struct TPaletteAnchor {
    int Index;
    TRgb Colour;
};
extern const std::array<TPaletteAnchor, 17> WaterfallPaletteRows;

// Builds the 256 entries: exact at the anchors of WaterfallPaletteRows and at the steep start of
// the blue ramp (1, 2, 4, 8), a monotone cubic between them, and never more than three levels
// from the straight line between the two neighbouring anchors. Each channel never decreases
// with the index.
TWaterfallPalette BuildWaterfallPalette();

// 0xFFRRGGBB: opaque, in the layout of a Qt colour-table entry (QRgb).
constexpr uint32_t PaletteArgb32(TRgb c) {
    return 0xFF000000u | (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | uint32_t{c.B};
}
std::array<uint32_t, 256> PaletteArgb32(const TWaterfallPalette& palette);

// The entry nearest to a colour (least squared distance; the lowest index on a tie): how a
// solid fill of an 8-bit image maps a colour that is not in the palette.
int NearestPaletteIndex(const TWaterfallPalette& palette, TRgb colour);

// A new waterfall image is filled with the brush colour (0, 0, 48), i.e. with this entry.
int WaterfallFillIndex();
