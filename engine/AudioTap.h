// Sees every block the chain produced, on the input thread, before it goes to the sound card:
// left and right, 512 samples each at 24-bit scale, which it may change. For meters and tests.
#pragma once

#include <cstdint>

class TAudioTap {
  public:
    virtual ~TAudioTap() = default;
    virtual void Produced(int32_t* left, int32_t* right, int n) = 0;
};
