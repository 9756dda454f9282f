// Where the input thread writes the raw input blocks while an I/Q recording runs: the I/Q
// writer (TWavIO, through TWavIQRecorder in engine/WavLinks.h) in the program, a recorder in
// tests.
#pragma once

#include <cstdint>

class TIQRecorder {
  public:
    virtual ~TIQRecorder() = default;
    // Writes `frames` (<= 512) frames of I and Q at 24-bit scale; false when the write failed,
    // after which the chain writes no further blocks for this recording. Input thread only.
    virtual bool WriteIQ(const int32_t* iBlock, const int32_t* qBlock, int frames) = 0;
};
