// The emulated FUNcube Dongle Pro+ at the level of raw HID reports.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/Hid.h"

namespace {

// Sends raw reports to an emulated dongle and checks its replies, its state and its ways of
// failing. A command holds its code in byte 1 and parameters from byte 2; a reply normally echoes
// the code in byte 1, has a status in byte 2 that is zero on refusal, and carries data from byte
// 3, frequencies with the lowest byte first. The fixture writes through one handle and reads
// through another on the same emulator, and an injected fault acts on the command code it names.
uint32_t le32(const HidReport& r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
           uint32_t(r[at + 3]) << 24;
}

// Byte 0 and whatever follows the parameters stay zero, because the report is zeroed before it is
// filled.
HidReport command(uint8_t code, std::initializer_list<uint8_t> parameters = {}) {
    HidReport r{};
    r[1] = code;
    std::size_t at = 2;
    for (uint8_t p : parameters) r[at++] = p;
    return r;
}

// The four bytes go out lowest first: 145920000 is 0x08B29000, so bytes 2 to 5 of the report
// become 00 90 B2 08.
HidReport setFrequency(uint32_t hz) {
    return command(101, {uint8_t(hz), uint8_t(hz >> 8), uint8_t(hz >> 16), uint8_t(hz >> 24)});
}

class Emulator : public ::testing::Test {
  protected:
    void SetUp() override {
        writer = emu.openPath(emu.path(), HidAccess::Write);
        reader = emu.openPath(emu.path(), HidAccess::Read);
        // A fatal failure here keeps the test body from running, so the tests can use both handles
        // without checking them again.
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
    }

    // Writes one command and reads its reply at once.
    HidRead exchange(const HidReport& c, HidReport& reply, int timeoutMs = 1000) {
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(writer->writeReport(c));
        // The filler shows which bytes the read left alone; the short read test relies on it.
        reply.fill(0xEE);
        return reader->readReport(reply, timeoutMs);
    }

    // Declared before the handles, so it is destroyed after them.
    HidEmulator emu;
    std::unique_ptr<HidHandle> writer, reader;
};

TEST_F(Emulator, ListsItselfAfterTheOtherDevices) {
    emu.addOtherInterface({"HID\\VID_046D&PID_C52B&REV_1211&MI_00", "/dev/hidraw0"});
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(emu.listInterfaces(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].hardwareId, "HID\\VID_04D8&PID_FB31&REV_0100&MI_02");
    EXPECT_EQ(list[1].path, emu.path());
    // The other interface is only an entry in the list: its path is shown but cannot be opened
    // through the emulator.
    EXPECT_EQ(emu.openPath("/dev/hidraw0", HidAccess::Read), nullptr);
}

TEST_F(Emulator, SetFrequencyRepliesWithEchoStatusAndTheFrequencySet) {
    // With an offset of -1 a request for 145920000 Hz is carried out as 145919999 Hz, and the
    // reply, the state and the later read back with 102 must all agree on that figure.
    emu.setConfirmOffsetHz(-1);
    HidReport reply;
    const HidRead r = exchange(setFrequency(145920000), reply);
    ASSERT_EQ(r.status, HidReadStatus::Report);
    EXPECT_EQ(r.length, HidReportSize);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], 101);
    EXPECT_NE(reply[2], 0);
    EXPECT_EQ(le32(reply, 3), 145919999u);
    EXPECT_EQ(emu.state().frequencyHz, 145919999u);

    ASSERT_EQ(exchange(command(102), reply).status, HidReadStatus::Report);
    EXPECT_EQ(reply[1], 102);
    EXPECT_EQ(le32(reply, 3), 145919999u);
}

TEST_F(Emulator, ChoosesTheRfFilterFromTheFrequency) {
    // Values on both sides of a limit show that it belongs to the upper band: 3999999 gives filter
    // 0 and 4000000 gives 1. The number does not simply rise with the frequency: 144000000 and
    // 145920000 give 7, while 146000000 is back at 6, and 435000000 gives 9 between two bands of
    // 8.
    const struct {
        uint32_t hz;
        uint8_t filter;
    } cases[] = {{150000, 0},    {3999999, 0},    {4000000, 1},     {10000000, 2},
                 {28000000, 3},  {50000000, 4},   {100000000, 5},   {143999999, 6},
                 {144000000, 7}, {145920000, 7},  {146000000, 6},   {300000000, 6},
                 {420000000, 8}, {429999999, 8},  {435000000, 9},   {440000000, 8},
                 {874999999, 8}, {875000000, 10}, {1296000000, 10}, {2000000000, 10}};
    for (const auto& c : cases) {
        HidReport reply;
        exchange(setFrequency(c.hz), reply);
        ASSERT_EQ(exchange(command(153), reply).status, HidReadStatus::Report);
        EXPECT_EQ(reply[3], c.filter) << c.hz << " Hz";
        EXPECT_EQ(HidEmulator::rfFilterFor(c.hz), c.filter) << c.hz << " Hz";
    }
}

TEST_F(Emulator, GainsAreSetAndReadBack) {
    // The rows share one emulator, so their order matters: the refused 60 reads back as 0 only
    // because the row before it set 0.
    const struct {
        uint8_t set, value, get;
        uint8_t expected;
        uint8_t status;
    } cases[] = {
        {110, 0, 150, 0, 1},   {110, 1, 150, 1, 1}, {114, 1, 154, 1, 1},  {114, 0, 154, 0, 1},
        {117, 59, 157, 59, 1}, {117, 0, 157, 0, 1}, {117, 60, 157, 0, 0},  // above 59 dB: refused,
                                                                           // the gain stays
    };
    for (const auto& c : cases) {
        HidReport reply;
        ASSERT_EQ(exchange(command(c.set, {c.value}), reply).status, HidReadStatus::Report);
        EXPECT_EQ(reply[1], c.set);
        EXPECT_EQ(reply[2], c.status) << int(c.set) << " " << int(c.value);
        ASSERT_EQ(exchange(command(c.get), reply).status, HidReadStatus::Report);
        EXPECT_EQ(reply[3], c.expected) << int(c.set) << " " << int(c.value);
    }
}

TEST_F(Emulator, QueryRepliesWithTheFirmwareTextAndUnknownCodesFail) {
    HidReport reply;
    exchange(command(1), reply);
    // The text starts right after the status byte and must end with a zero inside the report for
    // this comparison to work.
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + 3), "FCDAPP 20.03 Brd 1.1 emulated");
    exchange(command(200), reply);
    EXPECT_EQ(reply[1], 200);
    EXPECT_EQ(reply[2], 0);
}

TEST_F(Emulator, AFaultMeetsOnlyItsCodeAndOnlyAsOftenAsAsked) {
    emu.injectFault(166, HidFault::StatusZero, 2);
    HidReport reply;
    // A command with another code goes through normally and uses up none of the two faults, so
    // both are left for the loop below.
    exchange(command(150), reply);
    EXPECT_NE(reply[2], 0);
    for (int i = 0; i < 2; ++i) {
        exchange(command(166), reply);
        EXPECT_EQ(reply[1], 166);
        EXPECT_EQ(reply[2], 0);
    }
    // The third 166 finds the fault count used up and succeeds again.
    exchange(command(166), reply);
    EXPECT_NE(reply[2], 0);
}

TEST_F(Emulator, RefusedSetFrequencyKeepsTheFrequencyAndRepliesWithIt) {
    emu.injectFault(101, HidFault::StatusZero);
    HidReport reply;
    exchange(setFrequency(7000000), reply);
    EXPECT_EQ(reply[1], 101);
    EXPECT_EQ(reply[2], 0);
    // A refusal still carries a frequency, the one kept and not the 7000000 asked for, so the
    // status and the value have to be read together.
    EXPECT_EQ(le32(reply, 3), 145920000u);
    EXPECT_EQ(emu.state().frequencyHz, 145920000u);
}

TEST_F(Emulator, ShortReadAndWrongEchoFaults) {
    emu.setShortReadLength(5);
    emu.injectFault(102, HidFault::ShortRead, 1);
    HidReport reply;
    const HidRead shortRead = exchange(command(102), reply);
    EXPECT_EQ(shortRead.status, HidReadStatus::Report);
    // Five valid bytes are indexes 0 to 4, so index 5 is the first that must still hold the filler
    // from exchange.
    EXPECT_EQ(shortRead.length, 5u);
    EXPECT_EQ(reply[5], 0xEE);  // past the valid bytes nothing is written

    emu.injectFault(102, HidFault::WrongEcho, 1);
    exchange(command(102), reply);
    EXPECT_NE(reply[1], 102);
}

TEST_F(Emulator, NoReplyUsesUpTheWholeTimeLimitOnTheVirtualClock) {
    emu.injectFault(102, HidFault::NoReply);
    HidReport reply;
    EXPECT_EQ(exchange(command(102), reply, 1000).status, HidReadStatus::TimedOut);
    // The missing reply moves the emulator's own clock by exactly the 1000 ms limit, which a real
    // clock could not promise.
    EXPECT_EQ(emu.clock().elapsedMs(), 1000);
    EXPECT_EQ(emu.lastReadTimeoutMs(), 1000);
    // A poll takes no time.
    EXPECT_EQ(reader->readReport(reply, 0).status, HidReadStatus::TimedOut);
    EXPECT_EQ(emu.clock().elapsedMs(), 1000);
}

TEST_F(Emulator, LateReplyArrivesAfterTheReaderGaveUp) {
    emu.injectFault(102, HidFault::LateReply, 1);
    HidReport reply;
    EXPECT_EQ(exchange(command(102), reply, 1000).status, HidReadStatus::TimedOut);
    // The reply was held back, not dropped: a read with no waiting time gets it without a second
    // command. A reader that gives up can therefore find an old reply later, and the echoed code
    // tells which command it belongs to.
    ASSERT_EQ(reader->readReport(reply, 0).status, HidReadStatus::Report);
    EXPECT_EQ(reply[1], 102);
}

TEST_F(Emulator, HandlesWorkOnlyInTheirDirection) {
    HidReport reply{};
    EXPECT_FALSE(reader->writeReport(command(102)));
    // The wrong direction is a failure, not a timeout, so a caller can tell it from a reply that
    // has not come.
    EXPECT_EQ(writer->readReport(reply, 0).status, HidReadStatus::Failed);
}

TEST_F(Emulator, AGoneDongleStaysGoneForItsHandles) {
    emu.injectFault(102, HidFault::DeviceGone);
    // Written directly and not through exchange, which expects the write to succeed; here the
    // write itself fails.
    EXPECT_FALSE(writer->writeReport(command(102)));
    HidReport reply;
    EXPECT_EQ(reader->readReport(reply, 1000).status, HidReadStatus::Failed);
    std::vector<HidInterfaceInfo> list;
    // With the dongle gone the listing still succeeds and is just empty, unlike a listing that
    // fails.
    ASSERT_TRUE(emu.listInterfaces(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(emu.openPath(emu.path(), HidAccess::Read), nullptr);

    emu.setPresent(true);  // plugged in again: old handles stay dead, new ones work
    // Code 150 has no fault injected, so a failure here comes from the old handle and not from the
    // fault set for 102.
    EXPECT_FALSE(writer->writeReport(command(150)));
    auto freshWriter = emu.openPath(emu.path(), HidAccess::Write);
    ASSERT_NE(freshWriter, nullptr);
    EXPECT_TRUE(freshWriter->writeReport(command(150)));
}

TEST_F(Emulator, OpenAndListFailuresOnRequest) {
    emu.setOpenFails(HidAccess::Read, true);
    EXPECT_EQ(emu.openPath(emu.path(), HidAccess::Read), nullptr);
    // The failure is set for each direction separately, so writing still opens while reading does
    // not.
    EXPECT_NE(emu.openPath(emu.path(), HidAccess::Write), nullptr);
    emu.setListFails(true);
    std::vector<HidInterfaceInfo> list;
    EXPECT_FALSE(emu.listInterfaces(list));
}

}  // namespace

// live(): the radio's frequency and gains as of the last command carried out, for a simulated
// sound card on another thread; a refused command changes nothing, a change through state()
// shows with the next command.
TEST(EmulatorLive, FollowsTheCommandsCarriedOut) {
    HidEmulator emu;
    auto writer = emu.openPath(emu.path(), HidAccess::Write);
    auto reader = emu.openPath(emu.path(), HidAccess::Read);
    // Reads the reply after each write so that none is left over for the next command; the outcome
    // is judged through live() alone.
    auto send = [&](const HidReport& c) {
        HidReport reply{};
        writer->writeReport(c);
        reader->readReport(reply, 100);
    };
    EXPECT_EQ(emu.live().frequencyHz, 145920000u);  // the state it starts in
    EXPECT_EQ(emu.live().ifGain, 15);
    send(setFrequency(7100000));
    send(command(117, {30}));
    send(command(110, {0}));
    send(command(114, {1}));
    HidEmulator::Live l = emu.live();
    EXPECT_EQ(l.frequencyHz, 7100000u);
    EXPECT_EQ(l.ifGain, 30);
    EXPECT_EQ(l.lnaGain, 0);
    EXPECT_EQ(l.mixerGain, 1);
    emu.injectFault(101, HidFault::StatusZero, 1);
    send(setFrequency(14200000));
    // The refused 14200000 leaves the 7100000 of the last command carried out.
    EXPECT_EQ(emu.live().frequencyHz, 7100000u);
    emu.state().frequencyHz = 10000000;
    EXPECT_EQ(emu.live().frequencyHz, 7100000u);
    // This command sets nothing itself, yet carrying it out is enough for live() to take over the
    // 10000000 written through state().
    send(command(102));
    EXPECT_EQ(emu.live().frequencyHz, 10000000u);
}
