/*
 * Checks that AlignedArray hands out zeroed storage on 64-byte boundaries for several element
 * types, gives it up when moved from, and stays as it was when a size is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "trevix_ipp/Ipp.h"

namespace {

template <class T>
class AlignedArrayTest : public testing::Test {};
using ElementTypes = testing::Types<float, double, tvipp::Cf32, int32_t, int16_t, uint8_t>;
TYPED_TEST_SUITE(AlignedArrayTest, ElementTypes);

TYPED_TEST(AlignedArrayTest, AllocatesAlignedZeroedAndMoves) {
    tvipp::AlignedArray<TypeParam> array;
    ASSERT_TRUE(array.Allocate(1001));
    ASSERT_EQ(array.size(), 1001u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % 64, 0u);
    for (std::size_t i = 0; i < array.size(); ++i) ASSERT_EQ(array[i], TypeParam{}) << i;

    // A new allocation replaces the contents and is zeroed again.
    array[5] = TypeParam{1};
    ASSERT_TRUE(array.Allocate(7));
    EXPECT_EQ(array.size(), 7u);
    // Element 5 held one before the shrink to 7, so a block reused without clearing would show
    // here.
    EXPECT_EQ(array[5], TypeParam{});

    tvipp::AlignedArray<TypeParam> moved(std::move(array));
    EXPECT_EQ(moved.size(), 7u);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.data(), nullptr);

    ASSERT_TRUE(moved.Allocate(0));
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.data(), nullptr);
}

TEST(AlignedArray, RefusesImpossibleSizeAndKeepsContents) {
    tvipp::AlignedArray<double> array(3);
    array[1] = 2.5;
    // This many 8-byte doubles need about twice SIZE_MAX bytes, a byte count that size_t cannot
    // hold.
    EXPECT_FALSE(array.Allocate(SIZE_MAX / 4));
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[1], 2.5);
}

}  // namespace
