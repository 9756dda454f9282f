#include "engine/Mp3Branch.h"

#include <algorithm>

#include "platform/Messages.h"

TMp3Encoder LameEncoder() {
    return TMp3Encoder{tvmp3::InitStream, tvmp3::EncodeChunk, tvmp3::DeinitStream,
                       tvmp3::CloseStream};
}

TMp3Branch::TMp3Branch(Relaxed<int32_t>& mp3RecState, TMp3FileWriter* writer, int32_t audioRateHz,
                       const TMp3Encoder& encoder)
    : mp3RecState_(mp3RecState), writer_(writer), encoder_(encoder), audioRateHz_(audioRateHz) {}

TMp3Branch::~TMp3Branch() {
    // The run ends during a recording. The stream is flushed (the samples in the ring are
    // dropped): unflushed, its last frame would be cut short in the middle of the file. The
    // file stays open for the next run's stream, unless the recording was stopped meanwhile
    // (no next block would close it).
    if (handle_ == 0) return;
    if (encoder_.DeinitStream(handle_, output_.data(), OutputBufferBytes, &outputByteCount_) ==
            tvmp3::Mp3Ok &&
        outputByteCount_ > 0) {
        writer_->WriteBytes(output_.data(), static_cast<int32_t>(outputByteCount_));
    }
    encoder_.CloseStream(handle_);
    if (mp3RecState_ == 0) writer_->CloseWriter("");
}

bool TMp3Branch::OpenStream() {
    if (!configFilled_) {
        config_ = tvmp3::FillReceiverConfig(static_cast<uint32_t>(audioRateHz_));
        configFilled_ = true;
    }
    uint32_t handle = 0;
    if (encoder_.InitStream(config_.data(), config_.size(), &samplesPerChunk_, &outputBufferSize_,
                            &handle) != tvmp3::Mp3Ok) {
        return false;
    }
    handle_ = handle;
    // A chunk must fit the PCM buffer, and at one chunk per block it must be at least a block,
    // or the ring would fill up; the encoded bytes must fit the output buffer.
    if (samplesPerChunk_ < block16_.size() || samplesPerChunk_ > MaxChunk ||
        outputBufferSize_ > OutputBufferBytes) {
        return false;
    }
    // Samples left over from a stream stopped earlier in this run belong to that recording.
    for (int32_t left = ring_.Count(); left > 0;) {
        const int32_t k = std::min<int32_t>(left, MaxChunk);
        ring_.Read(pcm_.data(), k);
        left -= k;
    }
    return true;
}

void TMp3Branch::Fail() {
    ShowWarning("Unrecoverable error(s) when trying to initialize the MP3 encoder");
    mp3RecState_ = 0;
    if (handle_ != 0) encoder_.CloseStream(handle_);
    handle_ = 0;
    // The recording has ended: what was written stays, complete up to the failure.
    if (writer_ != nullptr) writer_->CloseWriter("");
}

void TMp3Branch::Run(const int32_t* left, int n) {
    if (writer_ == nullptr) return;
    const int32_t state = mp3RecState_;
    if (state == 2) {
        if (handle_ == 0 && !OpenStream()) {
            Fail();
            return;
        }
        n = std::clamp(n, 0, static_cast<int>(block16_.size()));
        // 24-bit scale to 16 bits; the output stage has clipped to +-8388607 already.
        for (int k = 0; k < n; ++k) block16_[k] = static_cast<int16_t>(left[k] >> 8);
        ring_.Write(block16_.data(), n);
        if (static_cast<uint32_t>(ring_.Count()) < samplesPerChunk_) return;
        ring_.Read(pcm_.data(), static_cast<int32_t>(samplesPerChunk_));
        if (encoder_.EncodeChunk(handle_, samplesPerChunk_, pcm_.data(), output_.data(),
                                 OutputBufferBytes, &outputByteCount_) != tvmp3::Mp3Ok) {
            Fail();
            return;
        }
        if (outputByteCount_ > 0) {
            writer_->WriteBytes(output_.data(), static_cast<int32_t>(outputByteCount_));
        }
    } else if (state == 0 && handle_ != 0) {
        // The user stopped the recording: complete the stream and the file.
        if (encoder_.DeinitStream(handle_, output_.data(), OutputBufferBytes, &outputByteCount_) ==
                tvmp3::Mp3Ok &&
            outputByteCount_ > 0) {
            writer_->WriteBytes(output_.data(), static_cast<int32_t>(outputByteCount_));
        }
        encoder_.CloseStream(handle_);
        handle_ = 0;
        writer_->CloseWriter("");
    }
}
