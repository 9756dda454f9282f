// A plain WAV file of the demodulated audio as the sound card gets it: 16-bit stereo PCM at
// 24000 frames per second, for tools that write what a run would play (trevix-demod).
//
// Frames arrive at the chain's 24-bit scale and are converted into a buffer that goes out 64
// blocks at a time (128 KB, 1.4 s of audio) in one write: the whole-process speed of a tool
// that plays a recording hundreds of times faster than real time rests on it. The 44-byte
// header is written at Open with zero sizes and completed at Close; a failed write shows at the
// next buffer write or at Close. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TAudioWavWriter {
  public:
    static constexpr int SampleRate = 24000;
    static constexpr int Channels = 2;
    static constexpr int BytesPerFrame = 4;
    static constexpr int HeaderBytes = 44;
    static constexpr int BufferFrames = 64 * 512;

    TAudioWavWriter();
    // Closes the file without completing its header.
    ~TAudioWavWriter();
    TAudioWavWriter(const TAudioWavWriter&) = delete;
    TAudioWavWriter& operator=(const TAudioWavWriter&) = delete;

    // Creates (or truncates) the file and writes the header's place; false when it cannot.
    bool Open(const std::string& name);
    // n frames of left and right at 24-bit scale, each shifted right by 8 (arithmetic) to 16
    // bits, as the sound card gets them. False when a buffer write failed.
    bool Write(const int32_t* left, const int32_t* right, int n);
    // Writes what is buffered, completes the header's sizes and closes the file; false when
    // any of it failed (or nothing was open).
    bool Close();
    int64_t Frames() const { return frames_; }

  private:
    bool Flush();

    std::FILE* file_ = nullptr;
    int64_t frames_ = 0;
    int buffered_ = 0;
    std::vector<uint8_t> buffer_;
};
