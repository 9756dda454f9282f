/*
 * Turns a packed configuration record into a configured LAME encoder and drives it through numeric
 * handles. InitStream checks the record, lets Configure apply it, takes the chunk and buffer sizes
 * from the frame size LAME settled on, and stores the result in one process-wide table.
 * EncodeChunk and DeinitStream copy the entry out and call LAME after the table's lock is
 * released, while CloseStream removes the entry and then frees the encoder. The lock thus covers
 * the table alone, so calls on one handle, closing included, must not overlap.
 */
#include "trevix_mp3/Mp3.h"

#include <lame/lame.h>

#include <map>
#include <mutex>

namespace tvmp3 {
namespace {

// LAME's worst case for one call: 1.25 x samples + 7200 bytes (the flush needs the 7200).
uint32_t OutputBound(uint32_t samples) { return samples + samples / 4 + 7200; }

// A plain value: copies share one encoder, and destroying a copy frees nothing. The table entry
// stands for ownership, and lame_close belongs to whoever removes it.
struct Stream {
    lame_t lame = nullptr;
    uint32_t channels = 1;
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
};

// Open streams by handle. Handles count up from 1 and are not reused while the program runs
// (a stale handle is then refused instead of reaching another stream).
class StreamTable {
  public:
    uint32_t Add(const Stream& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Zero doubles as the failure mark, and next_ stays at 0 once it wraps, so later calls
        // fail too.
        if (next_ == 0) return 0;  // wrapped after 2^32 - 1 streams
        const uint32_t handle = next_++;
        streams_[handle] = s;
        return handle;
    }
    bool Find(uint32_t handle, Stream* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = streams_.find(handle);
        if (it == streams_.end()) return false;
        *s = it->second;
        return true;
    }
    // Look-up and erase share one lock, so of two closes of the same handle just one obtains the
    // encoder to free.
    bool Remove(uint32_t handle, Stream* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = streams_.find(handle);
        if (it == streams_.end()) return false;
        *s = it->second;
        streams_.erase(it);
        return true;
    }

  private:
    std::mutex mutex_;
    std::map<uint32_t, Stream> streams_;
    uint32_t next_ = 1;
};

StreamTable& Table() {
    static StreamTable table;
    return table;
}

// Reads byte by byte, so the record needs no alignment: 11 2B 00 00 (hex) gives 0x2B11 = 11025.
// The casts keep a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Maps the record onto LAME's settings; false when a value is outside what the record allows.
bool Configure(lame_t lame, const uint8_t* c, uint32_t* channels) {
    const auto field = [c](TMp3ConfigOffset offset) { return Get32(c + offset); };
    const int32_t inRate = static_cast<int32_t>(field(OffsetSampleRate));
    const int32_t outRate = static_cast<int32_t>(field(OffsetReSampleRate));
    const uint32_t mode = field(OffsetMode);
    // Rates above 2^31 - 1 turn negative in the casts and are refused here. The mode is bounded
    // because it indexes modes[] below.
    if (inRate <= 0 || outRate < 0 || mode > ModeMono) return false;
    *channels = mode == ModeMono ? 1 : 2;

    // The preset first: the explicit fields below then override what it chose.
    if (field(OffsetPreset) == PresetVoice) {
        // Forces one channel whatever the mode field says.
        lame_set_preset(lame, 56);
        *channels = 1;
    }
    lame_set_num_channels(lame, static_cast<int>(*channels));
    lame_set_in_samplerate(lame, inRate);
    if (outRate > 0) lame_set_out_samplerate(lame, outRate);
    static constexpr MPEG_mode modes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    // Tests the channel count, not the mode: mode 0 with the voice preset must give MONO, not
    // STEREO on one channel.
    lame_set_mode(lame, *channels == 1 ? MONO : modes[mode]);

    lame_set_emphasis(lame, static_cast<int>(field(OffsetEmphasis)));
    lame_set_extension(lame, field(OffsetPrivate) != 0);
    lame_set_error_protection(lame, field(OffsetCrc) != 0);
    lame_set_copyright(lame, field(OffsetCopyright) != 0);
    lame_set_original(lame, field(OffsetOriginal) != 0);
    lame_set_bWriteVbrTag(lame, field(OffsetWriteVbrHeader) != 0);
    lame_set_disable_reservoir(lame, field(OffsetNoReservoir) != 0);
    lame_set_strict_ISO(lame, field(OffsetStrictIso) != 0);
    // A plain MPEG stream: no ID3 tag in front.
    lame_set_write_id3tag_automatic(lame, 0);

    const int32_t bitrate = static_cast<int32_t>(field(OffsetBitrate));
    const int32_t maxBitrate = static_cast<int32_t>(field(OffsetMaxBitrate));
    if (field(OffsetEnableVbr) != 0) {
        const int32_t method = static_cast<int32_t>(field(OffsetVbrMethod));
        // Methods other than 1 and 4, so also 2 and 3, keep LAME's default VBR.
        vbr_mode vbr = vbr_default;
        if (method == 1) vbr = vbr_rh;
        if (method == 4) vbr = vbr_abr;
        lame_set_VBR(lame, vbr);
        const uint32_t quality = field(OffsetVbrQuality);
        if (quality > 9) return false;
        lame_set_VBR_q(lame, static_cast<int>(quality));
        if (vbr == vbr_abr) {
            // The record holds bit/s, LAME wants kbit/s: 64000 becomes 64.
            lame_set_VBR_mean_bitrate_kbps(lame, static_cast<int>(field(OffsetAbrBitrate) / 1000));
        }
        if (bitrate > 0) {
            lame_set_VBR_min_bitrate_kbps(lame, bitrate);
            // The minimum holds for every frame, digital silence included.
            lame_set_VBR_hard_min(lame, 1);
        }
        if (maxBitrate > 0) lame_set_VBR_max_bitrate_kbps(lame, maxBitrate);
    } else {
        // Needed after the voice preset too, since a numeric LAME preset such as 56 selects ABR.
        lame_set_VBR(lame, vbr_off);
        if (bitrate > 0) lame_set_brate(lame, bitrate);
    }

    // The quality word counts only when its high byte is the complement of its low byte.
    const uint32_t word = static_cast<uint32_t>(c[OffsetQualityWord]) |
                          static_cast<uint32_t>(c[OffsetQualityWord + 1]) << 8;
    const uint32_t low = word & 0xFF, high = word >> 8;
    // 0xFA05 would set quality 5; in 0xFC05 the complement of 05 is FA, not FC, so the word is
    // skipped without an error.
    if (high == (~low & 0xFF) && low <= 9) lame_set_quality(lame, static_cast<int>(low));
    return true;
}

}  // namespace

uint32_t GetConfigField(const TMp3ConfigRecord& record, TMp3ConfigOffset offset) {
    return Get32(record.data() + offset);
}

void SetConfigField(TMp3ConfigRecord& record, TMp3ConfigOffset offset, uint32_t value) {
    for (int b = 0; b < 4; ++b) record[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

TMp3ConfigRecord FillReceiverConfig(uint32_t inputRateHz) {
    // Zeroed first, so fields not set below are off or default: VBR method 0, no VBR header,
    // reservoir in use.
    TMp3ConfigRecord r{};
    SetConfigField(r, OffsetKind, ConfigKindVersion1);
    SetConfigField(r, OffsetStructVersion, 1);
    SetConfigField(r, OffsetStructSize, ConfigSize);
    SetConfigField(r, OffsetSampleRate, inputRateHz);
    SetConfigField(r, OffsetReSampleRate, 11025);
    SetConfigField(r, OffsetMode, ModeMono);
    SetConfigField(r, OffsetBitrate, 64);
    SetConfigField(r, OffsetMaxBitrate, 128);
    SetConfigField(r, OffsetPreset, PresetVoice);
    SetConfigField(r, OffsetCrc, 1);
    SetConfigField(r, OffsetEnableVbr, 1);
    SetConfigField(r, OffsetVbrQuality, 5);
    // Has no effect while the VBR method is 0; Configure reads it for method 4 only.
    SetConfigField(r, OffsetAbrBitrate, 64000);
    // Written as single bytes because SetConfigField stores four and would run into the reserved
    // area.
    r[OffsetQualityWord] = 0x05;
    r[OffsetQualityWord + 1] = 0xFC;
    return r;
}

TMp3Result InitStream(const uint8_t* config, std::size_t configSize, uint32_t* samplesPerChunk,
                      uint32_t* outputBufferSize, uint32_t* handle) {
    if (config == nullptr || samplesPerChunk == nullptr || outputBufferSize == nullptr ||
        handle == nullptr || configSize < ConfigSize) {
        return Mp3InvalidConfig;
    }
    if (Get32(config + OffsetKind) != ConfigKindVersion1 ||
        Get32(config + OffsetStructVersion) != 1 ||
        Get32(config + OffsetStructSize) != ConfigSize) {
        return Mp3InvalidConfig;
    }
    Stream s;
    s.lame = lame_init();
    if (s.lame == nullptr) return Mp3EncoderFailed;
    // lame_init_params must follow the setters and precede lame_get_framesize, as it fixes the
    // output format.
    if (!Configure(s.lame, config, &s.channels) || lame_init_params(s.lame) < 0) {
        lame_close(s.lame);
        return Mp3InvalidFormat;
    }
    // The frame size counts output samples per channel, but chunks arrive at the input rate. From
    // 24000 to 11025, 576 samples shrink to about 265, so a frame needs more than two chunks and
    // some calls yield no bytes.
    s.samplesPerChunk = static_cast<uint32_t>(lame_get_framesize(s.lame)) * s.channels;
    s.outputBufferSize = OutputBound(s.samplesPerChunk);
    const uint32_t h = Table().Add(s);
    if (h == 0) {
        // The table did not take the encoder, so it is freed here.
        lame_close(s.lame);
        return Mp3NoMoreHandles;
    }
    *samplesPerChunk = s.samplesPerChunk;
    *outputBufferSize = s.outputBufferSize;
    *handle = h;
    return Mp3Ok;
}

TMp3Result EncodeChunk(uint32_t handle, uint32_t sampleCount, const int16_t* samples,
                       uint8_t* output, uint32_t outputCapacity, uint32_t* byteCount) {
    Stream s;
    if (byteCount == nullptr || !Table().Find(handle, &s)) return Mp3InvalidHandle;
    *byteCount = 0;
    // Samples are counted over both channels; an odd count in stereo would split a left/right
    // pair.
    if (samples == nullptr || sampleCount == 0 || sampleCount > s.samplesPerChunk ||
        sampleCount % s.channels != 0) {
        return Mp3InvalidChunk;
    }
    // The full bound is required even for a short chunk, as held-back frames may come out with it.
    if (output == nullptr || outputCapacity < s.outputBufferSize) return Mp3BufferTooSmall;
    // LAME's own buffer types: short for the PCM, int for the sizes.
    const int frames = static_cast<int>(sampleCount / s.channels);
    const int capacity = static_cast<int>(outputCapacity);
    const int n = s.channels == 1
                      ? lame_encode_buffer(s.lame, samples, nullptr, frames, output, capacity)
                      : lame_encode_buffer_interleaved(s.lame, const_cast<int16_t*>(samples),
                                                       frames, output, capacity);
    if (n < 0) return Mp3EncoderFailed;
    *byteCount = static_cast<uint32_t>(n);
    return Mp3Ok;
}

TMp3Result DeinitStream(uint32_t handle, uint8_t* output, uint32_t outputCapacity,
                        uint32_t* byteCount) {
    Stream s;
    if (byteCount == nullptr || !Table().Find(handle, &s)) return Mp3InvalidHandle;
    *byteCount = 0;
    if (output == nullptr || outputCapacity < s.outputBufferSize) return Mp3BufferTooSmall;
    // The encoder stays allocated and the handle valid, so CloseStream is still needed.
    const int n = lame_encode_flush(s.lame, output, static_cast<int>(outputCapacity));
    if (n < 0) return Mp3EncoderFailed;
    *byteCount = static_cast<uint32_t>(n);
    return Mp3Ok;
}

TMp3Result CloseStream(uint32_t handle) {
    Stream s;
    // Removal comes before lame_close, so a later look-up fails instead of returning a freed
    // encoder. A second close gets Mp3InvalidHandle.
    if (!Table().Remove(handle, &s)) return Mp3InvalidHandle;
    lame_close(s.lame);
    return Mp3Ok;
}

}  // namespace tvmp3
