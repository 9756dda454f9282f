#include <cstring>
#include <limits>
#include <new>

#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {
// A cache line, and the widest SIMD load (AVX-512) FFTW or our kernels may use.
constexpr std::align_val_t ArrayAlignment{64};
}  // namespace

template <class T>
bool AlignedArray<T>::Allocate(std::size_t count) {
    if (count == 0) {
        Release();
        return true;
    }
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    const std::size_t bytes = count * sizeof(T);
    void* memory = ::operator new(bytes, ArrayAlignment, std::nothrow);
    if (memory == nullptr) return false;
    // Every element type here is trivial, and all-zero bytes are its zero (0.0f, 0.0 + 0.0j, 0).
    std::memset(memory, 0, bytes);
    Release();
    data_ = static_cast<T*>(memory);
    size_ = count;
    return true;
}

template <class T>
void AlignedArray<T>::Release() {
    if (data_ != nullptr) ::operator delete(data_, ArrayAlignment);
    data_ = nullptr;
    size_ = 0;
}

template class AlignedArray<float>;
template class AlignedArray<double>;
template class AlignedArray<Cf32>;
template class AlignedArray<int32_t>;
template class AlignedArray<int16_t>;
template class AlignedArray<uint8_t>;

}  // namespace tvipp
