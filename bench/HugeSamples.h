// Benchmark input that lies on 2 MiB pages where the system gives them.
//
// A running receiver reads its input from a few sound buffers that its TLB always holds. The
// benchmarks read tens of seconds of input straight from main memory instead, so that no input
// byte is in a cache; on 4 KiB pages those hundreds of megabytes would also cost a page walk per
// channel and block (missing the caches itself), which no running receiver pays.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

class THugeSamples {
  public:
    explicit THugeSamples(long count) : size_(count) {
        constexpr std::size_t Page = std::size_t{1} << 21;
        const std::size_t bytes =
            (sizeof(int32_t) * static_cast<std::size_t>(count) + Page - 1) / Page * Page;
        data_ = static_cast<int32_t*>(std::aligned_alloc(Page, bytes));
        if (data_ == nullptr) std::abort();    // a benchmark without its input has nothing to run
        madvise(data_, bytes, MADV_HUGEPAGE);  // advice only: small pages if refused
        std::fill_n(data_, count, 0);
    }
    ~THugeSamples() { std::free(data_); }
    THugeSamples(const THugeSamples&) = delete;
    THugeSamples& operator=(const THugeSamples&) = delete;

    int32_t& operator[](long k) { return data_[k]; }
    const int32_t& operator[](long k) const { return data_[k]; }
    long size() const { return size_; }

  private:
    int32_t* data_ = nullptr;
    long size_ = 0;
};
