#include "display/WaterfallImage.h"

#include <algorithm>
#include <cstring>

void TWaterfallImage::Create(int width, int height, uint8_t fill) {
    if (width <= 0 || height <= 0) {
        width = 0;
        height = 0;
    }
    width_ = width;
    height_ = height;
    stride_ = (width + 3) & ~3;
    top_ = 0;
    rows_.assign(Stored(2 * height), fill);
}

void TWaterfallImage::ScrollUp(const uint8_t* line, int count) {
    if (Empty()) return;
    count = std::clamp(count, 0, width_);
    // The new bottom row is the stored row after the current bottom (top_ + height_), whose twin
    // is the old top row (top_), which drops out of the image.
    const uint8_t* oldBottom = rows_.data() + Stored(top_ + height_ - 1);
    uint8_t* bottom = rows_.data() + Stored(top_ + height_);
    uint8_t* twin = rows_.data() + Stored(top_);
    if (count > 0) std::memcpy(bottom, line, count);
    if (count < width_) std::memcpy(bottom + count, oldBottom + count, width_ - count);
    std::memcpy(twin, bottom, stride_);
    top_ = top_ + 1 == height_ ? 0 : top_ + 1;
}
