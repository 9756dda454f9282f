// The display thread's view of the latest conditioned input samples.
//
// The input thread appends every 512-sample block; the display thread copies the latest
// SegmentCount x FFTSize samples, oldest first. Kept as a ring, so appending costs one block
// copy whatever the FFT size, and reading gives exactly what a window moved by 512 samples per
// block would hold. The caller holds SampleWindowLock around both.
#pragma once

#include <cstdint>

#include "trevix_ipp/Ipp.h"

class TSampleWindow {
public:
    static constexpr int Capacity = 65536;  // 2 segments x the largest FFT (32768)

    TSampleWindow() : data_(Capacity) {}
    TSampleWindow(const TSampleWindow&) = delete;
    TSampleWindow& operator=(const TSampleWindow&) = delete;

    // n <= Capacity.
    void Append(const tvipp::Cf32* block, int n) {
        const int first = n < Capacity - head_ ? n : Capacity - head_;
        tvipp::Copy(block, data_.data() + head_, first);
        tvipp::Copy(block + first, data_.data(), n - first);
        head_ = (head_ + n) % Capacity;
    }
    // The latest count (<= Capacity) samples, oldest first.
    void CopyLatest(tvipp::Cf32* destination, int count) const {
        const int start = (head_ - count + Capacity) % Capacity;
        const int first = count < Capacity - start ? count : Capacity - start;
        tvipp::Copy(data_.data() + start, destination, first);
        tvipp::Copy(data_.data(), destination + first, count - first);
    }
    // The latest count (<= Capacity) samples in place, oldest first: first[0 .. firstCount - 1]
    // followed by second[0 .. count - firstCount - 1] (the ring wraps at most once). For a
    // reader that works through the samples under the lock instead of copying them out; the
    // pointers are valid until the next Append or Clear.
    void Latest(int count, const tvipp::Cf32*& first, int& firstCount,
                const tvipp::Cf32*& second) const {
        const int start = (head_ - count + Capacity) % Capacity;
        firstCount = count < Capacity - start ? count : Capacity - start;
        first = data_.data() + start;
        second = data_.data();
    }
    void Clear() {
        tvipp::Zero(data_.data(), Capacity);
        head_ = 0;
    }

private:
    tvipp::AlignedArray<tvipp::Cf32> data_;
    int head_ = 0;  // next index to write
};
