// The waterfall image: an 8-bit indexed image of our own, row 0 at the top.
//
// Scrolling moves no pixels: the rows are stored twice over (2 x height rows, row r and row
// r + height alike) and the image is the window of `height` consecutive stored rows that starts
// at the current top. A scroll moves that window down one row and writes the new bottom line
// into both of its copies, so it costs two line writes instead of a move of the whole image,
// and the image is still one contiguous, upright block of rows.
//
// Rows are BytesPerLine() apart, a multiple of 4 as an indexed Qt image requires, so the window
// can wrap Bits() in a QImage (Format_Indexed8, colour table from the waterfall palette) and
// paint it without a copy. Bits() moves with every scroll: wrap it anew for each paint, under
// WaterfallLock, which the display thread holds while it scrolls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TWaterfallImage {
  public:
    TWaterfallImage() = default;
    TWaterfallImage(const TWaterfallImage&) = delete;
    TWaterfallImage& operator=(const TWaterfallImage&) = delete;

    // A new image of width x height pixels, every pixel set to fill. A size of 0 (or negative)
    // in either direction gives an empty image.
    void Create(int width, int height, uint8_t fill);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BytesPerLine() const { return stride_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // The first of Height() rows, BytesPerLine() apart; nullptr when empty.
    const uint8_t* Bits() const { return Empty() ? nullptr : rows_.data() + Stored(top_); }
    // Row y, 0 top ... Height()-1 bottom; y must be inside the image.
    const uint8_t* Row(int y) const { return rows_.data() + Stored(top_ + y); }

    // Moves the image up one row (the top row drops out) and writes the new bottom row: the
    // first count pixels from line (count is held to 0 ... Width()), the rest as the previous
    // bottom row had them. Nothing happens to an empty image.
    void ScrollUp(const uint8_t* line, int count);

  private:
    std::size_t Stored(int row) const { return static_cast<std::size_t>(row) * stride_; }

    std::vector<uint8_t> rows_;  // 2 x height rows
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    int top_ = 0;  // stored row of image row 0, 0 ... height - 1
};
