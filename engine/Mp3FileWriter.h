// The MP3 file the chain's MP3 branch appends its encoded bytes to (a plain byte stream): the
// MP3 writer (TWavIO, through TWavMp3Writer in engine/WavLinks.h) in the program, a buffer in
// the tools and tests.
#pragma once

#include <cstdint>

class TMp3FileWriter {
  public:
    virtual ~TMp3FileWriter() = default;
    // Appends count bytes; false when not all were written. Input thread only.
    virtual bool WriteBytes(const void* buffer, int32_t count) = 0;
    // Completes and closes the file. nextName is for split I/Q recordings; "" here.
    virtual bool CloseWriter(const char* nextName) = 0;
};
