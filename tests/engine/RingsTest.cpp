/*
 * Pushes running numbers through both ring types and reads them back, so that a lost, repeated or
 * reordered element breaks the sequence; the fill limit is checked by count alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Rings.h"

using tvipp::Cf32;

namespace {

TEST(TCRing, CountsAndKeepsOrderAcrossTheEnd) {
    TCRing ring(16);
    EXPECT_EQ(ring.Count(), 0);
    // Writes and reads of these sizes cross the end of storage several times.
    float next = 0, expect = 0;
    for (int round = 0; round < 20; ++round) {
        // Each round empties the ring, so the next starts n further on: after 3, 4 and 5 elements
        // it starts at 12, and the 6 of round 3 cross the end at 16.
        const int n = 3 + round % 11;  // < capacity
        std::vector<Cf32> in(n);
        for (auto& v : in) v = Cf32(next, -next), next += 1;
        ASSERT_TRUE(ring.Write(in.data(), n));
        ASSERT_EQ(ring.Count(), n);
        std::vector<Cf32> out(n);
        ASSERT_TRUE(ring.Read(out.data(), n));
        for (auto v : out) {
            ASSERT_EQ(v, Cf32(expect, -expect));
            expect += 1;
        }
        ASSERT_EQ(ring.Count(), 0);
    }
}

TEST(TCRing, HoldsAtMostCapacityMinusOne) {
    TCRing ring(8);
    std::vector<Cf32> in(8, Cf32(1, 2));
    ring.Write(in.data(), 7);
    EXPECT_EQ(ring.Count(), 7);
    // By its count a full ring looks empty, so a writer must leave one element free.
    ring.Write(in.data(), 1);  // the whole capacity: the count wraps to 0, as designed
    EXPECT_EQ(ring.Count(), 0);
}

TEST(TVRing, ElementsOfAnySizeWrapInOrder) {
    TVRing ring(10, 2);
    EXPECT_EQ(ring.ElementSize(), 2);
    int16_t next = 0, expect = 0;
    for (int round = 0; round < 15; ++round) {
        // Gives 1, 8, 6, 4, 2, 9 and so on, at most 9: one below the capacity of 10.
        const int n = 1 + (round * 7) % 9;
        std::vector<int16_t> in(n);
        for (auto& v : in) v = next++;
        ring.Write(in.data(), n);
        EXPECT_EQ(ring.Count(), n);
        std::vector<int16_t> out(n);
        ring.Read(out.data(), n);
        for (auto v : out) ASSERT_EQ(v, expect++);
    }
    // Partial reads leave the rest counted.
    int16_t five[5] = {1, 2, 3, 4, 5}, two[2];
    ring.Write(five, 5);
    ring.Read(two, 2);
    EXPECT_EQ(ring.Count(), 3);
    EXPECT_EQ(two[1], 2);
}

}  // namespace
