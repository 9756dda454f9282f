// The process launcher: only an existing executable starts, its arguments are never read by a
// shell, and End acts only on a process it started, by its id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Launch.h"
#include "tests/support/TempFolder.h"

using namespace std::chrono_literals;

// Each case is a path that cannot be run as a program, and Start must refuse it by returning false
// with a message, not by handing back the id of a child that fails later.
TEST(Launch, OnlyAnExistingExecutableStarts) {
    testsupport::TempFolder folder("trevix-launch");
    std::ofstream(folder / "plain.txt") << "not a program\n";
    // Mode 0700 sets the execute bit on the folder, so a check of that bit alone would accept it;
    // the launcher must also look at the kind of file.
    ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0700), 0);
    TPosixLauncher launcher;
    struct Case {
        const char* Name;
        std::string Program;
    };
    const Case cases[] = {
        {"missing", folder / "orbitron"},
        {"not executable", folder / "plain.txt"},
        {"a folder", folder / "folder"},
        {"empty", ""},
        {"a shell command", "sleep 5; touch " + (folder / "x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProcessId id = 0;
        // Declared afresh for each case, so a message left by the case before cannot satisfy the
        // check that the error is filled in.
        std::string error;
        EXPECT_FALSE(launcher.Start(c.Program, {}, id, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(::access((folder / "x").c_str(), F_OK), 0);
}

TEST(Launch, ArgumentsAreNeverReadByAShell) {
    testsupport::TempFolder folder("trevix-launch");
    TPosixLauncher launcher;
    TProcessId id = 0;
    std::string error;
    const std::string name = folder / "a; touch b $(touch c)";
    ASSERT_TRUE(launcher.Start("/usr/bin/touch", {name}, id, error)) << error;
    // The program runs on its own after Start returns, so the test polls until it has exited, for
    // 5 s at most, before looking for the file.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (launcher.Running(id) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(::access(name.c_str(), F_OK), 0);  // one file with exactly that name
    EXPECT_NE(::access((folder / "b").c_str(), F_OK), 0);
    EXPECT_NE(::access("c", F_OK), 0);
    EXPECT_TRUE(launcher.End(id));  // exited by itself: reaped
}

TEST(Launch, EndsOnlyWhatItStartedByItsId) {
    TPosixLauncher launcher;
    TProcessId ours = 0;
    std::string error;
    // Thirty seconds outlasts the test, so a process found not running was ended and did not just
    // finish.
    ASSERT_TRUE(launcher.Start("/bin/sleep", {"30"}, ours, error)) << error;
    // Another process of the same program, not started by this launcher.
    TPosixLauncher other;
    TProcessId theirs = 0;
    ASSERT_TRUE(other.Start("/bin/sleep", {"30"}, theirs, error)) << error;
    EXPECT_TRUE(launcher.Running(ours));
    // Both sleeps are children of this test process, so the system would let either be signalled;
    // only the launcher's own record of what it started tells them apart.
    EXPECT_FALSE(launcher.End(theirs));
    EXPECT_FALSE(launcher.End(static_cast<TProcessId>(::getpid())));
    EXPECT_TRUE(other.Running(theirs));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher.End(ours));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_FALSE(launcher.Running(ours));
    EXPECT_FALSE(launcher.End(ours));  // once only
    EXPECT_TRUE(other.Running(theirs));
    EXPECT_TRUE(other.End(theirs));
}

TEST(Launch, AProgramThatIgnoresTheRequestIsStillEnded) {
    TPosixLauncher launcher;
    TProcessId id = 0;
    std::string error;
    ASSERT_TRUE(launcher.Start("/bin/sh", {"-c", "trap '' TERM; sleep 30"}, id, error)) << error;
    // Without this pause the request could reach the shell before its trap is in place and end it
    // at once, failing the lower time limit below.
    std::this_thread::sleep_for(100ms);  // the trap is set
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher.End(id));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(TPosixLauncher::EndWaitMs) - 50ms);
    EXPECT_LT(took, 5s);
}

TEST(Launch, TheScriptedLauncherRecords) {
    TScriptedLauncher launcher;
    launcher.Programs = {"/opt/x"};
    TProcessId id = 0;
    std::string error;
    EXPECT_FALSE(launcher.Start("/opt/y", {}, id, error));
    ASSERT_TRUE(launcher.Start("/opt/x", {"-a"}, id, error));
    EXPECT_TRUE(launcher.Running(id));
    // One past the only id handed out, so the launcher does not know it.
    EXPECT_FALSE(launcher.End(id + 1));
    EXPECT_TRUE(launcher.End(id));
    EXPECT_FALSE(launcher.Running(id));
    launcher.FailStarts = true;
    EXPECT_FALSE(launcher.Start("/opt/x", {}, id, error));
}
