// The recording files of the spectrum window's buttons on the program's TWavIO writers: an I/Q
// recording to a WAV file and an MP3 recording, each named by MakeRecordName (UTC time, and for
// I/Q files the dongle frequency) in the program's folder. A file that could not be opened is
// not left behind half-written. GUI thread.
#pragma once

#include "display/RecordControl.h"
#include "recording/RecordName.h"
#include "recording/WavIO.h"

class TWavRecorderFiles final : public TRecorderFiles {
  public:
    // All three outlive this object.
    TWavRecorderFiles(TWavIO& iqWriter, TWavIO& mp3Writer, const TRecordEnv& env)
        : iqWriter_(iqWriter), mp3Writer_(mp3Writer), env_(env) {}

    bool OpenIQRecording() override;
    void CloseIQRecording() override;
    bool OpenMP3Recording() override;
    void CloseMP3Recording() override;

  private:
    TWavIO& iqWriter_;
    TWavIO& mp3Writer_;
    const TRecordEnv& env_;
};
