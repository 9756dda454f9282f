// The recording buttons' logic: states, the dongle freeze, and who closes a stopped MP3 file.
#include <gtest/gtest.h>

#include "display/RecordControl.h"
#include "platform/Hid.h"

namespace {

struct CountingFiles final : TRecorderFiles {
    int iqOpens = 0, iqCloses = 0, mp3Opens = 0, mp3Closes = 0;
    bool OpenIQRecording() override { return ++iqOpens > 0; }
    void CloseIQRecording() override { ++iqCloses; }
    bool OpenMP3Recording() override { return ++mp3Opens > 0; }
    void CloseMP3Recording() override { ++mp3Closes; }
};

struct Rig {
    TSDR sdr;
    TSWState sw{sdr};
    HidEmulator hid;
    TFCD fcd{hid, hid.clock(), [] { return true; }};
    CountingFiles files;
    Relaxed<bool> running{false};
    TRecordControl control{sw, fcd, files, &running};
};

}  // namespace

// Without a run there is no next block to close a stopped MP3 recording: the button closes it.
// During a run the input thread does, after flushing the encoder.
TEST(RecordControl, StoppedMp3IsClosedWithoutARun) {
    Rig rig;
    EXPECT_EQ(rig.control.RecMP3Click(), nullptr);
    EXPECT_EQ(rig.sw.MP3RecState, 2);
    EXPECT_EQ(rig.control.RecMP3Click(), nullptr);
    EXPECT_EQ(rig.sw.MP3RecState, 0);
    EXPECT_EQ(rig.files.mp3Closes, 1);

    rig.running = true;
    rig.control.RecMP3Click();
    rig.control.RecMP3Click();
    EXPECT_EQ(rig.files.mp3Closes, 1) << "left to the input thread";
}

// Frozen means: an I/Q recording runs or a file plays. The recording's stop frees the dongle
// only when no file is the input.
TEST(RecordControl, IQStopKeepsTheDongleFrozenWhileAFilePlays) {
    Rig rig;
    for (bool file : {false, true}) {
        rig.sw.InputFromFile = file;
        rig.fcd.LoFrozen = file;
        rig.control.RecIQClick();
        EXPECT_TRUE(rig.fcd.LoFrozen);
        rig.control.RecIQClick();
        EXPECT_EQ(bool(rig.fcd.LoFrozen), file);
    }
}
