#include "display/RecordFiles.h"

#include <unistd.h>

namespace {

// The writer creates the file before it writes the header; when the header cannot be written
// the file is left behind, cut short. The name was new (MakeRecordName never picks an existing
// file), so what is there is that broken file, which is removed.
bool OpenOrRemove(TWavIO& writer, const std::string& name) {
    if (writer.OpenForWriting(name)) return true;
    ::unlink(name.c_str());
    return false;
}

}  // namespace

bool TWavRecorderFiles::OpenIQRecording() {
    return OpenOrRemove(iqWriter_, MakeRecordName(env_, ".wav"));
}

void TWavRecorderFiles::CloseIQRecording() { iqWriter_.CloseWriter(""); }

bool TWavRecorderFiles::OpenMP3Recording() {
    return OpenOrRemove(mp3Writer_, MakeRecordName(env_, ".mp3"));
}
