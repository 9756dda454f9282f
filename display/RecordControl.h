// The recording buttons of the spectrum window, their logic: RecIQ / IQpause record the raw I/Q
// input to a WAV file, RecMP3 / MP3pause the demodulated audio to an MP3 file. Both recorders
// run independently and across a stop and start of the receiver; the input thread does the
// writing, reading IQRecState and MP3RecState once per block.
//
// States (TSWState::IQRecState, MP3RecState): 0 off, 1 paused, 2 recording.
//   record button: off -> recording (the file is opened); recording -> off (the I/Q file is
//                  completed and closed here; the MP3 file by the input thread's next block);
//                  paused -> nothing (a paused recording is resumed before it is stopped).
//   pause button:  recording <-> paused.
// An I/Q recording sets the dongle's LoFrozen (the dongle frequency must not change under it);
// its stop clears it unless a file is the input (frozen means: an I/Q recording runs or a file
// plays).
//
// GUI thread only. The window shows the looks (RecordLook) and the warnings.
#pragma once

#include <cstdint>

#include "display/SWF.h"
#include "dongle/Fcdstuff.h"

// What opens and closes the recording files: the window's TWavIO writers in the program, a
// recorder in tests. GUI thread.
class TRecorderFiles {
  public:
    // A new I/Q WAV file, named from the UTC time and the dongle frequency; false when it
    // cannot be created.
    virtual bool OpenIQRecording() = 0;
    // Completes the I/Q file's header and closes it.
    virtual void CloseIQRecording() = 0;
    // A new MP3 file, named from the UTC time (an open one is closed first); false when it
    // cannot be created.
    virtual bool OpenMP3Recording() = 0;
    // Closes the MP3 file (the stream was flushed when the run ended). Called when a
    // recording stops while no run exists to close it. Does nothing by default.
    virtual void CloseMP3Recording() {}

  protected:
    ~TRecorderFiles() = default;
};

inline constexpr char IQOpenFailedText[] = "Unable to create a new output WAV file";
inline constexpr char MP3OpenFailedText[] = "Unable to create a new output MP3 file";

enum class TRecordLook { Off, Recording, Paused };

class TRecordControl {
  public:
    static constexpr int32_t Off = 0;
    static constexpr int32_t Paused = 1;
    static constexpr int32_t Recording = 2;

    // All of them outlive this object. running: the receiver runs (its input thread then
    // closes a stopped MP3 recording with its next block); none: always left to the input
    // thread.
    TRecordControl(TSWState& sw, TFCD& fcd, TRecorderFiles& files,
                   const Relaxed<bool>* running = nullptr);

    // The handlers. A record click returns the warning to show (IQOpenFailedText,
    // MP3OpenFailedText) when the file could not be created, else nullptr.
    const char* RecIQClick();
    const char* RecMP3Click();
    void IQpauseClick();
    void MP3pauseClick();

    // The look of a recorder's buttons for its state.
    static TRecordLook LookOf(int32_t state);

  private:
    TSWState& sw_;
    TFCD& fcd_;
    TRecorderFiles& files_;
    const Relaxed<bool>* running_;
};
