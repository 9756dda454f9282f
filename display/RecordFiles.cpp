#include "display/RecordFiles.h"

bool TWavRecorderFiles::OpenIQRecording() {
    return iqWriter_.OpenForWriting(MakeRecordName(env_, ".wav"));
}

void TWavRecorderFiles::CloseIQRecording() { iqWriter_.CloseWriter(""); }

bool TWavRecorderFiles::OpenMP3Recording() {
    return mp3Writer_.OpenForWriting(MakeRecordName(env_, ".mp3"));
}
