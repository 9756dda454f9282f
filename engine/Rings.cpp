/*
 * Both classes are typed shells over one pair of byte-level copy routines: a write moves only
 * writeIndex_, a read only readIndex_, and Count derives the fill from the two. Each ring owns
 * zeroed storage of a size fixed at construction. Nothing here compares n with the fill, so a
 * caller has to look at Count before it reads and leave room before it writes.
 */
#include "engine/Rings.h"

#include <cstring>

namespace {
// Ring copies of n elements of `size` bytes at *index, split at the end of storage; the index
// advances modulo capacity. Each returns the room to the end that the split used.
int32_t CopyIn(uint8_t* storage, int32_t capacity, int32_t size, int32_t* index,
               const uint8_t* source, int32_t n) {
    const int32_t roomToEnd = capacity - *index;
    // With capacity 8, index 6 and n 5 the room is 2: two elements go at the end, three at the
    // start, and the index becomes (6 + 5) % 8 = 3.
    const size_t first = static_cast<size_t>(n <= roomToEnd ? n : roomToEnd) * size;
    std::memcpy(storage + static_cast<size_t>(*index) * size, source, first);
    // When everything fitted before the end, the length here is 0 and nothing is copied.
    std::memcpy(storage, source + first, static_cast<size_t>(n) * size - first);
    *index = (*index + n) % capacity;
    return roomToEnd;
}

int32_t CopyOut(const uint8_t* storage, int32_t capacity, int32_t size, int32_t* index,
                uint8_t* destination, int32_t n) {
    const int32_t roomToEnd = capacity - *index;
    const size_t first = static_cast<size_t>(n <= roomToEnd ? n : roomToEnd) * size;
    std::memcpy(destination, storage + static_cast<size_t>(*index) * size, first);
    std::memcpy(destination + first, storage, static_cast<size_t>(n) * size - first);
    *index = (*index + n) % capacity;
    return roomToEnd;
}
}  // namespace

TCRing::TCRing(int32_t capacity) : data_(new tvipp::Cf32[capacity]()), capacity_(capacity) {}

TCRing::~TCRing() { delete[] data_; }

bool TCRing::Write(const tvipp::Cf32* source, int32_t n) {
    roomToEnd_ = CopyIn(reinterpret_cast<uint8_t*>(data_), capacity_, sizeof(tvipp::Cf32),
                        &writeIndex_, reinterpret_cast<const uint8_t*>(source), n);
    return true;
}

bool TCRing::Read(tvipp::Cf32* destination, int32_t n) {
    roomToEnd_ = CopyOut(reinterpret_cast<const uint8_t*>(data_), capacity_, sizeof(tvipp::Cf32),
                         &readIndex_, reinterpret_cast<uint8_t*>(destination), n);
    return true;
}

int32_t TCRing::Count() const {
    // With write index 3, read index 6 and capacity 8 the difference is -3, so 5 elements are
    // held. Equal indices count as empty, which is why a ring must never be filled completely.
    const int32_t count = writeIndex_ - readIndex_;
    return count < 0 ? count + capacity_ : count;
}

// The byte size is multiplied in size_t rather than int32_t; capacity and both indices stay in
// elements, and the copy routines scale them by elementSize.
TVRing::TVRing(int32_t capacity, int32_t elementSize)
    : data_(new uint8_t[static_cast<size_t>(capacity) * elementSize]()),
      capacity_(capacity),
      elementSize_(elementSize) {}

TVRing::~TVRing() { delete[] data_; }

bool TVRing::Write(const void* source, int32_t n) {
    roomToEnd_ = CopyIn(data_, capacity_, elementSize_, &writeIndex_,
                        static_cast<const uint8_t*>(source), n);
    return true;
}

bool TVRing::Read(void* destination, int32_t n) {
    roomToEnd_ =
        CopyOut(data_, capacity_, elementSize_, &readIndex_, static_cast<uint8_t*>(destination), n);
    return true;
}

int32_t TVRing::Count() const {
    const int32_t count = writeIndex_ - readIndex_;
    return count < 0 ? count + capacity_ : count;
}
