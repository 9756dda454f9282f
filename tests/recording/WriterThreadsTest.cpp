// The recorder's two threads: the input thread writes blocks (and splits) while the window
// closes the recording. The writer's lock keeps a close from landing inside a block write.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

TEST(WavWriterThreads, CloseWhileTheInputThreadWrites) {
    TempFolder dir;
    WavRig rig(dir.Path(), 40 * 2048 - 1);  // splits every 40 blocks
    MessageRecorder messages;
    const std::string name = dir / "rec.wav";
    ASSERT_TRUE(rig.io.OpenForWriting(name));
    std::atomic<int> written{0};
    std::thread input([&] {
        std::vector<int32_t> i(512, 256), q(512, -256);
        while (rig.io.WriteIQ(i.data(), q.data(), 512)) ++written;
    });
    while (written < 100) std::this_thread::yield();
    rig.io.CloseWriter("");
    input.join();
    EXPECT_TRUE(messages.Warnings().empty());
    // Whatever file was being written when the close came is complete: its sizes match it.
    const std::vector<uint8_t> f = ReadFile(rig.io.WriterName());
    ASSERT_GE(f.size(), 216u);
    EXPECT_EQ(Get32(f, 212), f.size() - 216);
    EXPECT_EQ(Get32(f, 4), f.size() - 8);
    EXPECT_EQ((f.size() - 216) % 2048, 0u);
}

}  // namespace
