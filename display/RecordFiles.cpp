#include "display/RecordFiles.h"

namespace {

// A new recording under a new name. The writer creates files exclusively and removes a file
// whose header it could not write; a name taken meanwhile (two starts within one second, from
// two programs) is followed by the next free one.
bool OpenNew(TWavIO& writer, const TRecordEnv& env, const char* extension) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (writer.OpenForWriting(MakeRecordName(env, extension))) return true;
        if (!writer.LastCreateExisted()) return false;
    }
    return false;
}

}  // namespace

bool TWavRecorderFiles::OpenIQRecording() { return OpenNew(iqWriter_, env_, ".wav"); }

void TWavRecorderFiles::CloseIQRecording() { iqWriter_.CloseWriter(""); }

bool TWavRecorderFiles::OpenMP3Recording() { return OpenNew(mp3Writer_, env_, ".mp3"); }

void TWavRecorderFiles::CloseMP3Recording() { mp3Writer_.CloseWriter(""); }
