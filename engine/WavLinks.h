// The engine's interfaces on the recording layer's TWavIO: the I/Q recorder and the MP3 file
// writer on a writer, the playback source on a reader. Each adapter holds a TWavIO that
// outlives it and passes every call straight through (the contracts are TWavIO's).
#pragma once

#include <cstdint>

#include "engine/IQRecorder.h"
#include "engine/Mp3FileWriter.h"
#include "engine/PlaybackSource.h"
#include "recording/WavIO.h"

class TWavIQRecorder final : public TIQRecorder {
  public:
    explicit TWavIQRecorder(TWavIO& file) : file_(file) {}
    bool WriteIQ(const int32_t* iBlock, const int32_t* qBlock, int frames) override {
        return file_.WriteIQ(iBlock, qBlock, frames);
    }

  private:
    TWavIO& file_;
};

class TWavMp3Writer final : public TMp3FileWriter {
  public:
    explicit TWavMp3Writer(TWavIO& file) : file_(file) {}
    bool WriteBytes(const void* buffer, int32_t count) override {
        return file_.WriteBytes(buffer, count);
    }
    bool CloseWriter(const char* nextName) override { return file_.CloseWriter(nextName); }

  private:
    TWavIO& file_;
};

class TWavPlayback final : public TPlaybackSource {
  public:
    explicit TWavPlayback(TWavIO& file) : file_(file) {}
    int ReadBlock(int32_t* i, int32_t* q, int frames) override {
        return file_.ReadBlock(i, q, frames);
    }
    void Rewind() override { file_.Rewind(); }

  private:
    TWavIO& file_;
};
