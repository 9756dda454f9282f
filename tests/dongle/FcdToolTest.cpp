// trevix-fcd over the emulated dongle: its output, the backend --emulate picks, exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/trevix-fcd/FcdTool.h"

namespace {

// Runs the tool in-process against two separate emulators, so a test can tell from their state and
// I/O counts which of them a command reached. Exit code 0 means success, 1 a dongle that is
// missing or failed, 2 a command line that was refused.
class FcdTool : public ::testing::Test {
  protected:
    FcdTool() {
        // A foreign device is present in every test, so taking the first interface found would
        // fail.
        machine.addOtherInterface({"HID\\VID_046D&PID_C52B&REV_1211&MI_00", "/dev/hidraw0"});
        machine.setPath("/dev/hidraw3");
    }
    // Clears only the two streams. Settings, faults and presence in the emulators carry over from
    // one run to the next within a test.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return RunFcdTool(args, {machine, machine.clock(), emulator, emulator.clock()}, out, err);
    }

    HidEmulator machine;   // stands for the machine's HID devices
    HidEmulator emulator;  // what --emulate uses
    std::ostringstream out, err;
};

TEST_F(FcdTool, ListShowsOnlyTheDongle) {
    EXPECT_EQ(run({"list"}), 0);
    // The list prints the hardware id as the system reports it, while the other commands print the
    // lower-cased form.
    EXPECT_EQ(out.str(), "HID\\VID_04D8&PID_FB31&REV_0100&MI_02  /dev/hidraw3\n");
    machine.setPresent(false);
    EXPECT_EQ(run({"list"}), 1);
    EXPECT_EQ(err.str(), "    Dongle not found\n");
}

TEST_F(FcdTool, EmulateChoosesTheEmulator) {
    // With no dongle on the machine, the second query can succeed only through the other emulator.
    machine.setPresent(false);
    EXPECT_EQ(run({"query"}), 1);
    EXPECT_EQ(err.str(), "    Dongle not found\n");
    EXPECT_EQ(run({"--emulate", "query"}), 0);
    EXPECT_EQ(out.str(),
              "Dongle     hid\\vid_04d8&pid_fb31&rev_0100&mi_02\n"
              "FCDAPP 20.03 Brd 1.1 emulated\n");
}

TEST_F(FcdTool, PointsToTheUdevRuleWhenTheDongleCannotBeOpened) {
    // Only opening for writing fails, so the dongle is still found in the list. The message must
    // name its path rather than say that there is no dongle.
    machine.setOpenFails(HidAccess::Write, true);
    EXPECT_EQ(run({"readall"}), 1);
    EXPECT_NE(err.str().find("/dev/hidraw3 is the dongle but cannot be opened"), std::string::npos);
    EXPECT_NE(err.str().find("udev rule"), std::string::npos);
}

// The request is divided by the factor and the reply multiplied by it. 100000000 / 1.00002 =
// 99998000.04 goes out as 99998000, and 99998000 x 1.00002 = 99999999.96 rounds back to 100000000.
TEST_F(FcdTool, SetFreqWithACorrectionProgramsAndReadsBack) {
    EXPECT_EQ(run({"--emulate", "set-freq", "100000000", "--corr", "1.00002"}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "Dongle     hid\\vid_04d8&pid_fb31&rev_0100&mi_02\n"
              "CorrFactor 1.00002\n"
              "Programmed 99998000 Hz (dongle)\n"
              "Confirmed  100000000 Hz\n"
              "ReadBack   100000000 Hz\n");
    EXPECT_EQ(emulator.state().frequencyHz, 99998000u);
}

// Both ends of the range are included: 150000 and 2100000000 pass, and their outer neighbours
// 149999 and 2100000001 are refused.
TEST_F(FcdTool, SetFreqTakesOnlyTheDonglesRange) {
    const struct {
        const char* hz;
        int exit;
    } cases[] = {
        {"0", 2},         {"100000", 2},     {"149999", 2},     {"150000", 0},
        {"145920000", 0}, {"2100000000", 0}, {"2100000001", 2}, {"4294967295", 2},
    };
    for (const auto& c : cases) {
        // Restarts the I/O count, so that the zero expected for a refused value covers this run
        // alone.
        emulator.resetObservation();
        EXPECT_EQ(run({"--emulate", "set-freq", c.hz}), c.exit) << c.hz << ": " << err.str();
        if (c.exit == 0) {
            EXPECT_EQ(emulator.state().frequencyHz, std::stoul(c.hz));
            EXPECT_NE(out.str().find(std::string("ReadBack   ") + c.hz + " Hz\n"),
                      std::string::npos)
                << out.str();
        } else {
            EXPECT_EQ(err.str(), std::string("trevix-fcd: ") + c.hz +
                                     " Hz is outside the dongle's range, 150000 to 2100000000 "
                                     "Hz\n");
            EXPECT_EQ(emulator.ioCount(), 0) << c.hz;
        }
    }
}

TEST_F(FcdTool, FrequenciesAbove2To31ArePrintedUnsigned) {
    // 3000000000 fits the dongle's unsigned field but not a signed 32-bit one, where it would show
    // as -1294967296. The value is printed all the same, and then the command fails.
    emulator.state().frequencyHz = 3000000000u;
    for (const char* command : {"get-freq", "readall"}) {
        EXPECT_EQ(run({"--emulate", command}), 1) << command;
        EXPECT_NE(out.str().find("PLLfreq    3000000000 Hz\n"), std::string::npos) << out.str();
        EXPECT_EQ(err.str(),
                  "trevix-fcd: the dongle reports 3000000000 Hz, more than the receiver can hold "
                  "(2147483647 Hz)\n");
    }
    // A confirmation past 2^31 as well.
    emulator.setConfirmOffsetHz(100000000);
    // The request itself is inside the range; only the confirmation, 2100000000 + 100000000, is
    // too large.
    EXPECT_EQ(run({"--emulate", "set-freq", "2100000000"}), 1);
    EXPECT_NE(out.str().find("Confirmed  2200000000 Hz\n"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("2200000000 Hz, more than the receiver can hold"), std::string::npos)
        << err.str();
}

TEST_F(FcdTool, ReadAllShowsEveryFieldWithTheFilterNames) {
    // 435 MHz lies in both the 420 - 875 and the 430 - 440 MHz filter, and the narrower one is
    // reported. An IF filter index of 9 is past the end of its table and must come out as text
    // with the number.
    emulator.state().frequencyHz = 435000000;
    emulator.state().ifFilter = 9;
    EXPECT_EQ(run({"--emulate", "readall"}), 0);
    EXPECT_EQ(out.str(),
              "Dongle     hid\\vid_04d8&pid_fb31&rev_0100&mi_02\n"
              "PLLfreq    435000000 Hz\n"
              "BiasTee    0\n"
              "LNAGain    1 (high)\n"
              "MixerGain  0 (low)\n"
              "IFGain     15 dB\n"
              "RFFilter   9 (430 - 440 MHz)\n"
              "IFFilter   9 (unknown (9))\n");
}

TEST_F(FcdTool, GainsAreSetAndReadBack) {
    EXPECT_EQ(run({"--emulate", "lna", "0"}), 0);
    EXPECT_EQ(out.str(), "Dongle     hid\\vid_04d8&pid_fb31&rev_0100&mi_02\nLNAGain    0 (low)\n");
    EXPECT_EQ(run({"--emulate", "mixer", "1"}), 0);
    EXPECT_NE(out.str().find("MixerGain  1 (high)\n"), std::string::npos);
    EXPECT_EQ(run({"--emulate", "ifgain", "33"}), 0);
    EXPECT_NE(out.str().find("IFGain     33 dB\n"), std::string::npos);
    // Checked after the third run, so this also shows that a later command left the earlier gains
    // alone.
    EXPECT_EQ(emulator.state().lnaGain, 0);
    EXPECT_EQ(emulator.state().mixerGain, 1);
    EXPECT_EQ(emulator.state().ifGain, 33);
}

TEST_F(FcdTool, GetFreqAppliesTheCorrection) {
    // The emulator starts at 145920000 Hz: x 1.00002 = 145922918.4, rounded down. The option
    // stands before the command here and after it in the set-freq test; both orders must work.
    EXPECT_EQ(run({"--emulate", "--corr", "1.00002", "get-freq"}), 0);
    EXPECT_NE(out.str().find("PLLfreq    145922918 Hz\n"), std::string::npos) << out.str();
}

// Each row breaks a command code that its own tool command depends on, so swallowing that failure
// would show up as exit code 0.
TEST_F(FcdTool, FailedCommandsExitNonZero) {
    const struct {
        uint8_t code;
        HidFault fault;
        std::vector<std::string> args;
    } cases[] = {
        {117, HidFault::StatusZero, {"--emulate", "ifgain", "20"}},
        {110, HidFault::NoReply, {"--emulate", "lna", "1"}},
        {101, HidFault::StatusZero, {"--emulate", "set-freq", "7000000"}},
        {102, HidFault::NoReply, {"--emulate", "get-freq"}},
        {166, HidFault::WrongEcho, {"--emulate", "readall"}},
        {1, HidFault::StatusZero, {"--emulate", "query"}},
    };
    for (const auto& c : cases) {
        // Without this the faults of earlier rows would stay active, and a row could fail for the
        // wrong reason.
        emulator.clearFaults();
        emulator.injectFault(c.code, c.fault);
        EXPECT_EQ(run(c.args), 1) << c.args[1];
        EXPECT_FALSE(err.str().empty()) << c.args[1];
    }
}

TEST_F(FcdTool, BadCommandLinesExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--emulate"},
        {"frob"},
        {"query", "extra"},
        {"set-freq"},
        {"set-freq", "12x"},
        {"set-freq", "-5"},
        {"set-freq", "4294967296"},
        {"lna", "2"},
        {"mixer", "high"},
        {"ifgain", "60"},
        {"ifgain", "-1"},
        {"--corr", "1.5", "query"},
        {"--corr", "abc", "query"},
        {"query", "--corr"},
    };
    for (const auto& args : cases) {
        // The empty command line has no first argument to print, hence the check before args[0].
        EXPECT_EQ(run(args), 2) << (args.empty() ? "" : args[0]);
    }
    // Arguments are judged before a device is touched, on the machine as well as on the emulator.
    EXPECT_EQ(emulator.ioCount() + machine.ioCount(), 0);
}

}  // namespace
