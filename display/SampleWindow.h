// The display thread's view of the latest conditioned input samples.
//
// The input thread appends every 512-sample block; the display thread copies the latest
// SegmentCount x FFTSize samples, oldest first. Kept as a ring, so appending costs one block
// copy whatever the FFT size, and reading gives exactly what a window moved by 512 samples per
// block would hold. The caller holds SampleWindowLock around both.
//
// The 512 KiB of samples lie on one huge page where the system gives one (TPinnedBlock): the
// display thread reads all of them after each wait, cold, and on small pages the page walks
// were a good part of that read.
#pragma once

#include <cstdint>

#include "display/PinnedBlock.h"
#include "trevix_ipp/Ipp.h"

class TSampleWindow {
  public:
    static constexpr int Capacity = 65536;  // 2 segments x the largest FFT (32768)

    TSampleWindow() {
        if (block_.Allocate(Capacity * sizeof(tvipp::Cf32))) data_ = block_.At<tvipp::Cf32>(0);
    }
    TSampleWindow(const TSampleWindow&) = delete;
    TSampleWindow& operator=(const TSampleWindow&) = delete;

    // False when there was no memory for the samples: appends are then dropped, copies read
    // zeros and Latest must not be called.
    bool Valid() const { return data_ != nullptr; }

    // n <= Capacity.
    void Append(const tvipp::Cf32* block, int n) {
        if (data_ == nullptr) return;
        const int first = n < Capacity - head_ ? n : Capacity - head_;
        tvipp::Copy(block, data_ + head_, first);
        tvipp::Copy(block + first, data_, n - first);
        head_ = (head_ + n) % Capacity;
    }
    // The latest count (<= Capacity) samples, oldest first.
    void CopyLatest(tvipp::Cf32* destination, int count) const {
        if (data_ == nullptr) {
            tvipp::Zero(destination, count);
            return;
        }
        const int start = (head_ - count + Capacity) % Capacity;
        const int first = count < Capacity - start ? count : Capacity - start;
        tvipp::Copy(data_ + start, destination, first);
        tvipp::Copy(data_, destination + first, count - first);
    }
    // The latest count (<= Capacity) samples in place, oldest first: first[0 .. firstCount - 1]
    // followed by second[0 .. count - firstCount - 1] (the ring wraps at most once). For a
    // reader that works through the samples under the lock instead of copying them out; the
    // pointers are valid until the next Append or Clear.
    void Latest(int count, const tvipp::Cf32*& first, int& firstCount,
                const tvipp::Cf32*& second) const {
        const int start = (head_ - count + Capacity) % Capacity;
        firstCount = count < Capacity - start ? count : Capacity - start;
        first = data_ + start;
        second = data_;
    }
    void Clear() {
        if (data_ != nullptr) tvipp::Zero(data_, Capacity);
        head_ = 0;
    }

  private:
    TPinnedBlock block_;
    tvipp::Cf32* data_ = nullptr;  // Capacity samples in block_
    int head_ = 0;                 // next index to write
};
