// TPinnedBlock: the memory behind the display thread's large arrays.
//
// One anonymous mapping on a 2 MiB boundary, whole 2 MiB pages long, offered to the kernel for
// transparent huge pages and locked in memory, both best effort. A frame at 32768 points runs
// through about 1.4 MB of arrays after each wait, with its caches and TLB cold: on 4 KiB pages
// that is some 350 page walks a frame, on one huge page a handful. Where the kernel gives no
// huge pages, or the locked-memory limit is too small, the block still works as plain memory.
#pragma once

#include <cstddef>
#include <cstdint>

class TPinnedBlock {
  public:
    static constexpr std::size_t PageBytes = std::size_t{2} << 20;  // one x86-64 huge page
    static constexpr std::size_t ArrayAlignment = 64;               // a cache line, as FFTW's

    TPinnedBlock() = default;
    ~TPinnedBlock() { Release(); }
    TPinnedBlock(const TPinnedBlock&) = delete;
    TPinnedBlock& operator=(const TPinnedBlock&) = delete;

    // Maps bytes (rounded up to whole PageBytes), zero-filled and resident, releasing a previous
    // mapping. False, and the block empty, when the system has no memory for it.
    bool Allocate(std::size_t bytes);
    void Release();

    bool Empty() const { return base_ == nullptr; }
    std::size_t Size() const { return size_; }
    bool Locked() const { return locked_; }
    // The array at byteOffset (a multiple of ArrayAlignment, inside the block).
    template <class T>
    T* At(std::size_t byteOffset) const {
        return reinterpret_cast<T*>(base_ + byteOffset);
    }
    // The bytes an array of count elements of T takes, rounded up to ArrayAlignment: the step
    // from one array's offset to the next.
    template <class T>
    static constexpr std::size_t Span(std::size_t count) {
        return (count * sizeof(T) + ArrayAlignment - 1) / ArrayAlignment * ArrayAlignment;
    }

  private:
    uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
};
