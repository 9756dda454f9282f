// The ending signals arrive as bytes on the pipe, in order, and take their old handlers back
// when the pipe goes.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/SignalPipe.h"

namespace {

volatile std::sig_atomic_t before = 0;
extern "C" void Before(int signal) { before = signal; }

TEST(SignalPipe, EndingSignalsBecomeBytesAndTheOldHandlersComeBack) {
    std::signal(SIGTERM, Before);
    {
        TSignalPipe pipe;
        ASSERT_TRUE(pipe.Ok());
        EXPECT_EQ(pipe.TakeSignal(), 0);  // nothing waiting: no block
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGHUP);
        EXPECT_EQ(pipe.TakeSignal(), SIGTERM);
        EXPECT_EQ(pipe.TakeSignal(), SIGINT);
        EXPECT_EQ(pipe.TakeSignal(), SIGHUP);
        EXPECT_EQ(pipe.TakeSignal(), 0);
        EXPECT_EQ(before, 0);  // the program's handler had them, not the old one
    }
    std::raise(SIGTERM);
    EXPECT_EQ(before, SIGTERM);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace
