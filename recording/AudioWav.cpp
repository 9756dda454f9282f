/*
 * Turns blocks of left and right samples into interleaved frames and streams them to disk. Write
 * converts straight into buffer_ and hands each full buffer to Flush; Close flushes the partial
 * rest, then goes back to fill in the header that Open reserved. The header's sizes come from
 * frames_, so Open must succeed before the first Write.
 */
#include "recording/AudioWav.h"

#include <algorithm>
#include <cstring>

namespace {

// 24-bit scale to the sound card's 16 bits (arithmetic shift), little-endian frames. No calls,
// no branches: the vectoriser takes the loop.
void ConvertFrames(const int32_t* __restrict left, const int32_t* __restrict right, int n,
                   uint8_t* __restrict out) {
    for (int k = 0; k < n; ++k) {
        // The narrowing keeps the low 16 bits and does not clip, so samples must lie within
        // -8388608 .. 8388607: -256 becomes -1, stored as FF FF.
        const auto l = static_cast<uint16_t>(static_cast<int16_t>(left[k] >> 8));
        const auto r = static_cast<uint16_t>(static_cast<int16_t>(right[k] >> 8));
        out[4 * k] = static_cast<uint8_t>(l);
        out[4 * k + 1] = static_cast<uint8_t>(l >> 8);
        out[4 * k + 2] = static_cast<uint8_t>(r);
        out[4 * k + 3] = static_cast<uint8_t>(r >> 8);
    }
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace

TAudioWavWriter::TAudioWavWriter() : buffer_(BytesPerFrame * BufferFrames) {}

TAudioWavWriter::~TAudioWavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool TAudioWavWriter::Open(const std::string& name) {
    file_ = std::fopen(name.c_str(), "wb");
    if (file_ == nullptr) return false;
    // Only whole buffers go out: stdio's own buffer would copy them once more.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    uint8_t header[HeaderBytes] = {};
    return std::fwrite(header, 1, HeaderBytes, file_) == HeaderBytes;
}

bool TAudioWavWriter::Write(const int32_t* left, const int32_t* right, int n) {
    while (n > 0) {
        // At least one frame fits, since a full buffer is flushed at once. With 32000 frames
        // buffered, a block of 1000 is split into 768 and 232.
        const int take = std::min(n, BufferFrames - buffered_);
        ConvertFrames(left, right, take, buffer_.data() + BytesPerFrame * buffered_);
        buffered_ += take;
        frames_ += take;
        left += take;
        right += take;
        n -= take;
        if (buffered_ == BufferFrames && !Flush()) return false;
    }
    return true;
}

bool TAudioWavWriter::Close() {
    if (file_ == nullptr) return false;
    bool ok = Flush();
    const auto data = static_cast<uint32_t>(frames_ * BytesPerFrame);
    uint8_t h[HeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 24000 frames give 96000 data bytes and 96036
    // here.
    Put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, Channels);
    Put32(h + 24, SampleRate);
    Put32(h + 28, SampleRate * BytesPerFrame);
    Put16(h + 32, BytesPerFrame);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
    // ok stands last so that the header is still written after a failed flush, whose failure is
    // kept.
    ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
         std::fwrite(h, 1, HeaderBytes, file_) == HeaderBytes && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

bool TAudioWavWriter::Flush() {
    const auto n = static_cast<size_t>(buffered_);
    buffered_ = 0;
    return n == 0 || std::fwrite(buffer_.data(), BytesPerFrame, n, file_) == n;
}
