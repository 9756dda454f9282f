/*
 * Turns clicks on the record and pause buttons into changes of the two recorder states, opening
 * files through TRecorderFiles and freezing the dongle frequency for I/Q. Each handler reads its
 * state once and acts on that copy; showing the result is left to the caller, which passes the
 * state to LookOf.
 */
#include "display/RecordControl.h"

TRecordControl::TRecordControl(TSWState& sw, TFCD& fcd, TRecorderFiles& files)
    : sw_(sw), fcd_(fcd), files_(files) {}

const char* TRecordControl::RecIQClick() {
    const int32_t state = sw_.IQRecState;
    if (state == Off) {
        // The open comes before the state change: a failed open returns with the state still Off
        // and LoFrozen untouched.
        if (!files_.OpenIQRecording()) return IQOpenFailedText;
        sw_.IQWriteFailed = false;
        sw_.IQRecState = Recording;
        fcd_.LoFrozen = true;
    } else if (state == Recording) {
        // Off before the close, so that no block starts writing into the closing file.
        sw_.IQRecState = Off;
        files_.CloseIQRecording();
        fcd_.LoFrozen = false;
    }
    return nullptr;
}

const char* TRecordControl::RecMP3Click() {
    const int32_t state = sw_.MP3RecState;
    if (state == Off) {
        if (!files_.OpenMP3Recording()) return MP3OpenFailedText;
        sw_.MP3RecState = Recording;
    } else if (state == Recording) {
        // The input thread flushes the encoder and closes the file with its next block.
        sw_.MP3RecState = Off;
    }
    return nullptr;
}

void TRecordControl::IQpauseClick() {
    const int32_t state = sw_.IQRecState;
    // Both tests use the copy; testing the live state again would turn the fresh Paused straight
    // back into Recording.
    if (state == Recording) sw_.IQRecState = Paused;
    if (state == Paused) sw_.IQRecState = Recording;
}

void TRecordControl::MP3pauseClick() {
    const int32_t state = sw_.MP3RecState;
    if (state == Recording) sw_.MP3RecState = Paused;
    if (state == Paused) sw_.MP3RecState = Recording;
}

TRecordLook TRecordControl::LookOf(int32_t state) {
    if (state == Recording) return TRecordLook::Recording;
    if (state == Paused) return TRecordLook::Paused;
    return TRecordLook::Off;
}
