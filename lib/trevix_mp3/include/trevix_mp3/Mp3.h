// trevix_mp3: the receiver's stream MP3 encoder, on LAME's native library (libmp3lame).
//
// A stream is opened from a 331-byte configuration record (little-endian, packed; layout below),
// takes 16-bit PCM one chunk at a time, is flushed once and closed. Each call returns a
// TMp3Result, 0 on success.
//
// What the receiver asks for (FillReceiverConfig): 24000 samples/s mono in, resampled to 11025,
// VBR quality 5 between 64 and 128 kbit/s with 64 as a hard minimum (silent frames too), the
// voice preset, CRC protection on, no VBR (Xing/Info) header, no ID3 tag. At 11025 samples/s
// (MPEG 2.5) LAME's largest bitrate is 64 kbit/s, so such a stream comes out as 64 kbit/s frames
// throughout, each with its CRC: a plain MPEG 2.5 layer III stream, 576 samples per frame.
//
// Threads: any thread may open a stream; a stream is then used by one thread at a time. Opening
// and closing take a short internal lock (the handle table); encoding takes none beyond the
// handle look-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tvmp3 {

enum TMp3Result : int {
    Mp3Ok = 0,
    Mp3InvalidConfig = 1,  // kind, version or size of the record not understood
    Mp3InvalidFormat = 2,  // rates, mode or bitrates the encoder refuses
    Mp3NoMoreHandles = 3,
    Mp3InvalidHandle = 4,
    Mp3BufferTooSmall = 5,  // output capacity below the size the stream reported
    Mp3InvalidChunk = 6,    // more samples than one chunk, or none given
    Mp3EncoderFailed = 7,   // LAME reported an error while encoding or flushing
};

constexpr std::size_t ConfigSize = 331;
using TMp3ConfigRecord = std::array<uint8_t, ConfigSize>;

// The only record kind understood: version 1 of the configuration.
constexpr uint32_t ConfigKindVersion1 = 256;

// Field offsets of the record, in bytes. Every field is a 32-bit little-endian integer except
// QualityWord (16 bits); the 237 bytes from Reserved on are zero.
enum TMp3ConfigOffset : std::size_t {
    OffsetKind = 0,           // ConfigKindVersion1
    OffsetStructVersion = 4,  // 1
    OffsetStructSize = 8,     // 331
    OffsetSampleRate = 12,    // input samples/s
    OffsetReSampleRate = 16,  // output samples/s (0: as the input)
    OffsetMode = 20,          // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    OffsetBitrate = 24,       // kbit/s: CBR rate, or the VBR minimum
    OffsetMaxBitrate = 28,    // kbit/s, VBR maximum
    OffsetPreset = 32,        // 0 none, 3 voice (mono, the encoder's 56 kbit/s preset)
    OffsetMpegVersion = 36,   // informational: the output rate decides the MPEG version
    OffsetPsyModel = 40,      // informational
    OffsetEmphasis = 44,
    OffsetPrivate = 48,  // frame-header private bit
    OffsetCrc = 52,      // frame-header CRC protection
    OffsetCopyright = 56,
    OffsetOriginal = 60,
    OffsetWriteVbrHeader = 64,
    OffsetEnableVbr = 68,
    OffsetVbrQuality = 72,  // 0 best .. 9
    OffsetAbrBitrate = 76,  // bit/s, used by the ABR method
    OffsetVbrMethod = 80,   // 0 default, 1 old (rh), 2 new, 3 mtrh, 4 ABR; -1 none
    OffsetNoReservoir = 84,
    OffsetStrictIso = 88,
    OffsetQualityWord = 92,  // low byte the quality 0..9, high byte its complement, else ignored
    OffsetReserved = 94,
};

constexpr uint32_t PresetNone = 0;
constexpr uint32_t PresetVoice = 3;
constexpr uint32_t ModeMono = 3;

// Reads and writes one 32-bit field of a record.
uint32_t GetConfigField(const TMp3ConfigRecord& record, TMp3ConfigOffset offset);
void SetConfigField(TMp3ConfigRecord& record, TMp3ConfigOffset offset, uint32_t value);

// The receiver's record: inputRateHz mono in, 11025 out, VBR quality 5 between 64 and 128
// kbit/s, voice preset, CRC on, no VBR header, quality word 0xFC05 (ignored by design).
TMp3ConfigRecord FillReceiverConfig(uint32_t inputRateHz);

// Opens a stream. On success sets samplesPerChunk (16-bit samples that each EncodeChunk takes:
// 576 for a mono stream at 11025 samples/s), outputBufferSize (bytes an EncodeChunk or the flush
// may produce at most; 7920 for that stream) and handle (never 0).
TMp3Result InitStream(const uint8_t* config, std::size_t configSize, uint32_t* samplesPerChunk,
                      uint32_t* outputBufferSize, uint32_t* handle);

// Encodes one chunk: 1 .. samplesPerChunk samples (interleaved left/right for stereo modes).
// byteCount (may be 0: the encoder holds frames back) is what was written to output, whose
// capacity must be at least the reported outputBufferSize.
TMp3Result EncodeChunk(uint32_t handle, uint32_t sampleCount, const int16_t* samples,
                       uint8_t* output, uint32_t outputCapacity, uint32_t* byteCount);

// Flushes the last frames (padding the final one). Call once, before CloseStream.
TMp3Result DeinitStream(uint32_t handle, uint8_t* output, uint32_t outputCapacity,
                        uint32_t* byteCount);

// Releases the stream (flushed or not). The handle is invalid afterwards.
TMp3Result CloseStream(uint32_t handle);

}  // namespace tvmp3
