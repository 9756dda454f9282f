// Single-thread ring buffers that decouple stages producing and consuming different amounts per
// call: TCRing for complex samples (resampler -> 512-sample blocks), TVRing for fixed-size
// elements of any byte size (audio -> MP3 encoder chunks).
//
// Holds at most capacity - 1 elements; the count is (write - read) mod capacity. Overfilling or
// over-reading is not detected: callers size their rings so that it cannot happen. No locks: each
// ring is used by one thread.
#pragma once

#include <cstdint>

#include "trevix_ipp/Ipp.h"

class TCRing {
  public:
    explicit TCRing(int32_t capacity);
    ~TCRing();
    TCRing(const TCRing&) = delete;
    TCRing& operator=(const TCRing&) = delete;

    // Copies n (0 <= n < capacity) samples in / out, in two pieces when the end of storage
    // comes first. Always true.
    bool Write(const tvipp::Cf32* source, int32_t n);
    bool Read(tvipp::Cf32* destination, int32_t n);
    int32_t Count() const;
    int32_t Capacity() const { return capacity_; }

  private:
    tvipp::Cf32* data_;
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t roomToEnd_ = 0;  // scratch of the last read or write
    int32_t capacity_;
};

class TVRing {
  public:
    TVRing(int32_t capacity, int32_t elementSize);
    ~TVRing();
    TVRing(const TVRing&) = delete;
    TVRing& operator=(const TVRing&) = delete;

    bool Write(const void* source, int32_t n);
    bool Read(void* destination, int32_t n);
    int32_t Count() const;
    int32_t Capacity() const { return capacity_; }
    int32_t ElementSize() const { return elementSize_; }

  private:
    uint8_t* data_;
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t roomToEnd_ = 0;
    int32_t capacity_;
    int32_t elementSize_;
};
