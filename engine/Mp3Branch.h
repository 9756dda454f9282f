// The MP3 branch of the block chain: while an MP3 recording runs, the audio of every produced
// block goes through a ring to the MP3 encoder, one encoder chunk at most per block, and the
// encoded bytes are appended to the MP3 file.
//
// The encoder stream lives in the input thread object: it opens on the first block produced
// while MP3RecState is 2, waits while it is 1 (paused), and is flushed and closed, together with
// the file, by the first block produced after it became 0. A thread object that ends with the
// stream still open (the receiver stopped during a recording) flushes it, so that the file
// holds whole frames only, and drops the samples in the ring; the file stays open and the next
// run's stream appends to it.
// An encoder failure shows "Unrecoverable error(s) when trying to initialize the MP3 encoder"
// and turns the recording off; the file stays open until the window starts or stops a recording.
//
// Input thread only. Allocates nothing per block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/Mp3FileWriter.h"
#include "engine/Rings.h"
#include "platform/Shared.h"
#include "trevix_mp3/Mp3.h"

// The four stream calls; tests replace them to make the encoder fail.
struct TMp3Encoder {
    tvmp3::TMp3Result (*InitStream)(const uint8_t* config, std::size_t configSize,
                                    uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                    uint32_t* handle);
    tvmp3::TMp3Result (*EncodeChunk)(uint32_t handle, uint32_t sampleCount, const int16_t* samples,
                                     uint8_t* output, uint32_t outputCapacity, uint32_t* byteCount);
    tvmp3::TMp3Result (*DeinitStream)(uint32_t handle, uint8_t* output, uint32_t outputCapacity,
                                      uint32_t* byteCount);
    tvmp3::TMp3Result (*CloseStream)(uint32_t handle);
};

// The trevix_mp3 library's stream calls.
TMp3Encoder LameEncoder();

class TMp3Branch {
  public:
    static constexpr int32_t RingCapacity = 16384;  // 16-bit samples
    static constexpr uint32_t OutputBufferBytes = 16384;
    static constexpr uint32_t MaxChunk = 4608;  // the largest chunk the PCM buffer takes

    // mp3RecState: 0 off, 1 paused, 2 recording (written by the window; set to 0 here when the
    // encoder fails). writer: the MP3 file; nullptr ignores recording requests. audioRateHz: the
    // rate of the audio handed to Run (24000).
    TMp3Branch(Relaxed<int32_t>& mp3RecState, TMp3FileWriter* writer, int32_t audioRateHz,
               const TMp3Encoder& encoder = LameEncoder());
    ~TMp3Branch();
    TMp3Branch(const TMp3Branch&) = delete;
    TMp3Branch& operator=(const TMp3Branch&) = delete;

    // One produced block: n (512) samples of the left channel at 24-bit scale.
    void Run(const int32_t* left, int n);

    // --- state, for the chain's owner and tests ---
    uint32_t StreamHandle() const { return handle_; }  // 0: no stream open
    uint32_t SamplesPerChunk() const { return samplesPerChunk_; }
    int32_t Buffered() const { return ring_.Count(); }
    const tvmp3::TMp3ConfigRecord& Configuration() const { return config_; }

  private:
    bool OpenStream();
    void Fail();

    // --- links ---
    Relaxed<int32_t>& mp3RecState_;
    TMp3FileWriter* writer_;
    TMp3Encoder encoder_;
    int32_t audioRateHz_;

    // --- encoder stream ---
    tvmp3::TMp3ConfigRecord config_{};
    bool configFilled_ = false;  // once per thread object, before its first stream
    uint32_t handle_ = 0;
    uint32_t samplesPerChunk_ = 0;
    uint32_t outputBufferSize_ = 0;
    uint32_t outputByteCount_ = 0;

    // --- buffers ---
    TVRing ring_{RingCapacity, 2};  // never more than a chunk + 511 samples
    std::array<int16_t, 512> block16_{};
    std::array<int16_t, MaxChunk> pcm_{};
    std::array<uint8_t, OutputBufferBytes> output_{};
};
