#include "display/PinnedBlock.h"

#include <sys/mman.h>

#include <cstring>

bool TPinnedBlock::Allocate(std::size_t bytes) {
    Release();
    if (bytes == 0) return false;
    const std::size_t size = (bytes + PageBytes - 1) / PageBytes * PageBytes;
    // Map one page more than needed and trim it to a page boundary at both ends: a huge page
    // needs its 2 MiB of address space aligned to 2 MiB.
    const std::size_t mapped = size + PageBytes;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + PageBytes - 1) / PageBytes * PageBytes;
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = aligned + size, mappedEnd = start + mapped;
    if (mappedEnd > end) munmap(reinterpret_cast<void*>(end), mappedEnd - end);
    base_ = reinterpret_cast<uint8_t*>(aligned);
    size_ = size;

    // Before the first touch, so that the pages come in huge. Kernels without transparent huge
    // pages refuse the advice; the block then stays on small pages.
    madvise(base_, size_, MADV_HUGEPAGE);
    // Locking faults every page in; without it (a small RLIMIT_MEMLOCK), touching them does, so
    // that no frame waits for a first fault.
    locked_ = mlock(base_, size_) == 0;
    if (!locked_) std::memset(base_, 0, size_);
    return true;
}

void TPinnedBlock::Release() {
    if (base_ != nullptr) {
        if (locked_) munlock(base_, size_);
        munmap(base_, size_);
    }
    base_ = nullptr;
    size_ = 0;
    locked_ = false;
}
