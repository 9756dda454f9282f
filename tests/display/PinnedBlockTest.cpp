// The display's pinned memory: whole huge pages on a huge-page boundary, zero-filled, and the
// array layout the display thread carves out of it.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/PinnedBlock.h"
#include "trevix_ipp/Ipp.h"

namespace {

// Checks that an allocation is rounded up to whole pages, starts on a page boundary and reads as
// zero, that allocating again or releasing drops the old contents, and that array sizes round up
// to 64 bytes. One byte past a page takes two pages.
TEST(PinnedBlock, WholeAlignedZeroedPages) {
    struct Case {
        std::size_t bytes, size;
    };
    constexpr std::size_t Page = TPinnedBlock::PageBytes;
    for (const Case& c :
         {Case{1, Page}, Case{655360, Page}, Case{Page, Page}, Case{Page + 1, 2 * Page}}) {
        TPinnedBlock block;
        ASSERT_TRUE(block.Allocate(c.bytes)) << c.bytes;
        ASSERT_FALSE(block.Empty());
        EXPECT_EQ(block.Size(), c.size) << c.bytes;
        const auto* bytes = block.At<uint8_t>(0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % Page, 0u) << c.bytes;
        // A step just under 4096 samples every 4 KiB stretch without visiting every byte; the last
        // byte is checked separately because the step can miss it.
        for (std::size_t i = 0; i < block.Size(); i += 4093) ASSERT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(bytes[block.Size() - 1], 0);
        block.At<uint8_t>(0)[block.Size() - 1] = 7;  // the whole size is writable
    }
}

TEST(PinnedBlock, ReallocationReplacesAndReleaseEmpties) {
    TPinnedBlock block;
    EXPECT_TRUE(block.Empty());
    // A request for zero bytes is refused and leaves the block empty.
    EXPECT_FALSE(block.Allocate(0));
    EXPECT_TRUE(block.Empty());
    ASSERT_TRUE(block.Allocate(100));
    block.At<float>(64)[0] = 3.0f;
    ASSERT_TRUE(block.Allocate(100));  // a new, zeroed mapping
    EXPECT_EQ(block.At<float>(64)[0], 0.0f);
    block.Release();
    EXPECT_TRUE(block.Empty());
    EXPECT_EQ(block.Size(), 0u);
    block.Release();
}

TEST(PinnedBlock, SpansKeepArraysCacheLineAligned) {
    static_assert(TPinnedBlock::Span<float>(1) == 64);
    static_assert(TPinnedBlock::Span<float>(16) == 64);
    // 17 floats take 68 bytes, which round up to 128.
    static_assert(TPinnedBlock::Span<float>(17) == 128);
    static_assert(TPinnedBlock::Span<tvipp::Cf32>(32768) == 262144);
    static_assert(TPinnedBlock::Span<uint8_t>(0) == 0);
}

}  // namespace
