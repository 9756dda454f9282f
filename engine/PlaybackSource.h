// Where the input thread reads an I/Q recording from while the run's input is a file: the
// playback reader (TWavIO, through TWavPlayback in engine/WavLinks.h) in the program, a
// generated source in tests.
#pragma once

#include <cstdint>

class TPlaybackSource {
  public:
    virtual ~TPlaybackSource() = default;
    // Reads up to `frames` frames of I and Q at 24-bit scale (a 16-bit sample shifted left by 8)
    // and returns how many came: fewer than asked at the end of the data (0 past it). Called on
    // the input thread while a run exists (tests and tools without a run: their own thread).
    virtual int ReadBlock(int32_t* i, int32_t* q, int frames) = 0;
    // Back to the first frame of the data.
    virtual void Rewind() = 0;
};
