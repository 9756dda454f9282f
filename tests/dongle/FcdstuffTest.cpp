// TFCD against the emulated dongle: finding it, every command, the correction, the waits, the
// time limit and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "dongle/Fcdstuff.h"

namespace {

// Each byte is widened to uint32_t before the shift. As a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const HidReport& r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
           uint32_t(r[at + 3]) << 24;
}

class Fcd : public ::testing::Test {
  protected:
    // An ASSERT in a helper only leaves the helper, so the calling test goes on after a failed
    // open. The reset drops what the open itself did from the counts.
    void open() {
        std::string text;
        ASSERT_TRUE(fcd.Open(text));
        emu.resetObservation();
    }
    // Hands the object its own fields as output parameters, so the results can be read from fcd
    // afterwards. PLLfreq is not among them; ReadAll writes it by itself.
    bool readAll() {
        return fcd.ReadAll(fcd.BiasTee, fcd.LNAGain, fcd.MixerGain, fcd.IFGain, fcd.RFFilter,
                           fcd.IFFilter);
    }
    // Fields set to values the emulator never reports, to see which ones a call wrote.
    void markFields() {
        fcd.BiasTee = fcd.LNAGain = fcd.MixerGain = fcd.IFGain = fcd.RFFilter = fcd.IFFilter = 77;
        fcd.PLLfreq = 123;
    }
    // Byte 0 of a report is 0 and byte 1 holds the command code, so this gives the commands in the
    // order they were sent.
    std::vector<uint8_t> writtenCodes() const {
        std::vector<uint8_t> codes;
        for (const auto& w : emu.written()) codes.push_back(w.report[1]);
        return codes;
    }

    // Declared ahead of fcd because members are constructed in this order and fcd's constructor
    // takes both the emulator and its clock.
    HidEmulator emu;
    bool playbackOnly = false;
    // The callback reads playbackOnly when it is called, so a test can switch the mode after
    // construction.
    TFCD fcd{emu, emu.clock(), [this] { return playbackOnly; }};
};

// Construction must not touch the device, and a factor of 1.0 leaves frequencies unchanged until a
// caller sets another.
TEST_F(Fcd, ConstructedClosedAndNotFrozen) {
    EXPECT_FALSE(fcd.IsOpen);
    EXPECT_FALSE(fcd.LoFrozen);
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    EXPECT_EQ(emu.ioCount(), 0);
}

// --- Open

struct NotFoundCase {
    const char* name;
    std::function<void(HidEmulator&)> arrange;
};

class OpenNotFound : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(OpenNotFound, SaysDongleNotFoundAndHoldsNoHandle) {
    HidEmulator emu;
    // With a foreign interface present, the cases test the search for a match and not just an
    // empty list.
    emu.addOtherInterface({"HID\\VID_046D&PID_C52B&REV_1211&MI_00", "/dev/hidraw0"});
    GetParam().arrange(emu);
    TFCD fcd(emu, emu.clock());
    // The old content shows that a failed open replaces the text rather than leaving or extending
    // it.
    std::string text = "previous";
    EXPECT_FALSE(fcd.Open(text));
    EXPECT_EQ(text, "    Dongle not found");
    EXPECT_FALSE(fcd.IsOpen);
    // An open takes one handle for writing and one for reading. If only one of them can be had, it
    // must be given back.
    EXPECT_EQ(emu.openHandles(), 0);
    EXPECT_FALSE(fcd.SetLNAGain(1));
}

// OtherProduct differs in the last digit of the product id alone. VendorAndProductApart contains
// both ids with the revision between them, so finding each separately is not enough for a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenNotFound,
    ::testing::Values(
        NotFoundCase{"NoDongle", [](HidEmulator& e) { e.setPresent(false); }},
        NotFoundCase{"DeviceListUnavailable", [](HidEmulator& e) { e.setListFails(true); }},
        NotFoundCase{"OtherProduct",
                     [](HidEmulator& e) { e.setHardwareId("HID\\VID_04D8&PID_FB30&REV_0100"); }},
        NotFoundCase{"VendorAndProductApart",
                     [](HidEmulator& e) { e.setHardwareId("HID\\VID_04D8&REV_0100&PID_FB31"); }},
        NotFoundCase{"NoPath", [](HidEmulator& e) { e.setPath(""); }},
        NotFoundCase{"WriteOpenFails",
                     [](HidEmulator& e) { e.setOpenFails(HidAccess::Write, true); }},
        NotFoundCase{"ReadOpenFails",
                     [](HidEmulator& e) { e.setOpenFails(HidAccess::Read, true); }}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenFinds : public ::testing::TestWithParam<const char*> {};

// The three ids differ in letter case, and the last has no revision or interface part. Case is
// removed before the comparison, and the lower-cased form is also what the caller gets.
TEST_P(OpenFinds, MatchesTheLowerCasedHardwareId) {
    HidEmulator emu;
    emu.addOtherInterface({"HID\\VID_046D&PID_C52B&REV_1211&MI_00", "/dev/hidraw0"});
    emu.setHardwareId(GetParam());
    TFCD fcd(emu, emu.clock());
    std::string text;
    ASSERT_TRUE(fcd.Open(text));
    std::string lower = GetParam();
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(text, lower);
    EXPECT_STREQ(fcd.StatusText, lower.c_str());
    EXPECT_TRUE(fcd.IsOpen);
    EXPECT_EQ(emu.openHandles(), 2);
    fcd.Close();
    EXPECT_FALSE(fcd.IsOpen);
    EXPECT_EQ(emu.openHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFinds,
                         ::testing::Values("HID\\VID_04D8&PID_FB31&REV_0100&MI_02",
                                           "hid\\vid_04d8&pid_fb31&rev_0100&mi_02",
                                           "HID\\Vid_04d8&Pid_Fb31"));

TEST(FcdOpen, KeepsAtMost255CharactersOfALongHardwareId) {
    HidEmulator emu;
    // The prefix is 22 characters, so the id has 1222 and is longer than both buffers. HardwareId
    // keeps 1023 and StatusText 255, and the returned text is as short as StatusText.
    const std::string id = "HID\\VID_04D8&PID_FB31&" + std::string(1200, 'X');
    emu.setHardwareId(id);
    TFCD fcd(emu, emu.clock());
    std::string text;
    ASSERT_TRUE(fcd.Open(text));
    EXPECT_EQ(std::strlen(fcd.StatusText), 255u);
    EXPECT_EQ(text, std::string("hid\\vid_04d8&pid_fb31&") + std::string(255 - 22, 'x'));
    EXPECT_EQ(std::strlen(fcd.HardwareId), 1023u);
}

// --- no dongle

TEST_F(Fcd, WithoutADongleEveryCommandFailsWithoutIo) {
    emu.setPresent(false);
    std::string text;
    ASSERT_FALSE(fcd.Open(text));
    markFields();
    EXPECT_FALSE(fcd.SetLNAGain(1));
    EXPECT_FALSE(fcd.SetMixerGain(1));
    EXPECT_FALSE(fcd.SetIFGain(20));
    EXPECT_FALSE(readAll());
    EXPECT_EQ(fcd.BiasTee, 77);
    EXPECT_EQ(fcd.IFFilter, 77);
    EXPECT_EQ(fcd.PLLfreq, 123);
    EXPECT_FALSE(fcd.SetDongleFrequency(145920000));  // not in playback-only mode
    EXPECT_EQ(emu.ioCount(), 0);
    // The clock has not moved either: a command without an open dongle returns before its wait.
    EXPECT_EQ(emu.clock().elapsedMs(), 0);

    // In playback-only mode setting a frequency counts as success but stores nothing. A caller
    // that relies on PLLfreq has to update it itself.
    playbackOnly = true;
    EXPECT_TRUE(fcd.SetDongleFrequency(145920000));
    EXPECT_EQ(fcd.PLLfreq, 123);
    EXPECT_EQ(emu.ioCount(), 0);
}

// Closing has to have the same effect as never having opened: commands fail at once instead of
// using a released handle.
TEST_F(Fcd, AfterCloseCommandsFailWithoutIo) {
    open();
    fcd.Close();
    EXPECT_FALSE(fcd.SetIFGain(20));
    EXPECT_FALSE(readAll());
    EXPECT_EQ(emu.ioCount(), 0);
}

// --- SetDongleFrequency

struct FrequencyCase {
    uint32_t hz;
    double corrFactor;
    // The request divided by the factor and rounded.
    uint32_t sent;
    int32_t confirmOffsetHz;
    // The confirmation, sent + confirmOffsetHz, multiplied by the factor and rounded.
    int32_t pllFreq;
};

class SetFrequency : public Fcd, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(SetFrequency, SendsTheCorrectedValueAndKeepsTheConfirmation) {
    const FrequencyCase& c = GetParam();
    open();
    fcd.CorrFactor = c.corrFactor;
    // The offset makes the reply differ from the request, so PLLfreq shows which of the two was
    // kept.
    emu.setConfirmOffsetHz(c.confirmOffsetHz);
    EXPECT_TRUE(fcd.SetDongleFrequency(c.hz));
    ASSERT_EQ(emu.written().size(), 1u);
    const HidReport& out = emu.written()[0].report;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 101);
    EXPECT_EQ(le32(out, 2), c.sent);
    EXPECT_EQ(emu.written()[0].atMs, 0);  // a set command does not wait
    EXPECT_EQ(fcd.PLLfreq, c.pllFreq);
}

// In the last case 7100000 / 1.00002 = 7099858.003 is sent as 7099858. The dongle confirms
// 7099861, and x 1.00002 that is 7100002.997, stored as 7100003.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFrequency,
    ::testing::Values(FrequencyCase{145920000, 1.0, 145920000, -1, 145919999},
                      FrequencyCase{100000000, 1.00002, 99998000, 0, 100000000},
                      // 100000000 / 0.99998 = 100002000.04; back: 99999999.96 rounds up
                      FrequencyCase{100000000, 0.99998, 100002000, 0, 100000000},
                      // the confirmation, not the request, is corrected and kept
                      FrequencyCase{7100000, 1.00002, 7099858, 3, 7100003}));

// 145920000 is 0x08B29000, so the lowest byte, 0x00, comes first. The four different bytes would
// expose a swapped order.
TEST_F(Fcd, SendsTheFrequencyLittleEndianInBytes2To5) {
    open();
    fcd.SetDongleFrequency(145920000);
    const HidReport& out = emu.written().at(0).report;
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x90);
    EXPECT_EQ(out[4], 0xB2);
    EXPECT_EQ(out[5], 0x08);
}

// A refusal still carries the frequency the dongle is really on. PLLfreq takes it, so after a
// false return it holds 7000000 and not the requested value.
TEST_F(Fcd, RefusedFrequencyStillTakesTheDonglesReply) {
    emu.state().frequencyHz = 7000000;
    open();
    emu.injectFault(101, HidFault::StatusZero);
    EXPECT_FALSE(fcd.SetDongleFrequency(14000000));
    EXPECT_EQ(fcd.PLLfreq, 7000000);
}

// Dividing by 0.0 gives infinity, by 1e-6 gives 1.4592e14 Hz, too large for the 32-bit field, and
// by NaN gives NaN. Converting such values to an integer is undefined in C++, so they must be
// refused before that and before a report is written.
TEST_F(Fcd, AFactorThatGivesNoDongleFrequencyFailsWithoutIo) {
    open();
    fcd.PLLfreq = 123;
    // -1e9 would give -0.146 Hz, which trunc(x + 0.5) turned into a valid 0 Hz.
    for (double factor : {0.0, -1.0, -1e9, std::nan(""), 1e-6}) {
        fcd.CorrFactor = factor;
        EXPECT_FALSE(fcd.SetDongleFrequency(145920000)) << factor;
    }
    EXPECT_EQ(emu.ioCount(), 0);
    EXPECT_EQ(fcd.PLLfreq, 123);
}

// --- gains

TEST_F(Fcd, GainCommandsSendTheLowByte) {
    open();
    const struct {
        // A pointer to a member function lets one loop run the three setters. The call needs the
        // brackets around fcd.*c.set, because a function call binds more tightly than .* does.
        bool (TFCD::*set)(int);
        int value;
        uint8_t code;
        uint8_t sent;
    } cases[] = {
        {&TFCD::SetLNAGain, 0, 110, 0},        {&TFCD::SetLNAGain, 1, 110, 1},
        {&TFCD::SetMixerGain, 1, 114, 1},      {&TFCD::SetIFGain, 59, 117, 59},
        {&TFCD::SetIFGain, 256 + 20, 117, 20},
    };
    // The last row passes 276, and only its low byte, 276 - 256 = 20, reaches the dongle. The
    // setter does not reject the value, so a caller has to keep gains in range.
    for (const auto& c : cases) {
        emu.resetObservation();
        EXPECT_TRUE((fcd.*c.set)(c.value)) << int(c.code) << " " << c.value;
        ASSERT_EQ(emu.written().size(), 1u);
        EXPECT_EQ(emu.written()[0].report[1], c.code);
        EXPECT_EQ(emu.written()[0].report[2], c.sent);
        EXPECT_EQ(emu.written()[0].atMs, 0);
    }
    EXPECT_EQ(emu.state().ifGain, 20);
    EXPECT_EQ(emu.state().mixerGain, 1);
}

// The result is the status byte of the reply. The limit of 59 dB is enforced by the dongle, not by
// the setter.
TEST_F(Fcd, GainCommandsReturnTheStatus) {
    open();
    emu.injectFault(110, HidFault::StatusZero);
    EXPECT_FALSE(fcd.SetLNAGain(1));
    EXPECT_FALSE(fcd.SetIFGain(60));  // the dongle refuses more than 59 dB
    EXPECT_TRUE(fcd.SetMixerGain(0));
}

// --- ReadAll

TEST_F(Fcd, ReadAllFillsEveryFieldInOrderWithTheWaits) {
    auto& s = emu.state();
    s.frequencyHz = 435000000;
    s.biasTee = 1;
    s.lnaGain = 0;
    s.mixerGain = 1;
    s.ifGain = 33;
    s.ifFilter = 5;
    open();
    // Only PLLfreq is affected by the factor; the gains and filters are stored as they are read.
    fcd.CorrFactor = 1.00002;
    markFields();
    EXPECT_TRUE(readAll());
    EXPECT_EQ(fcd.BiasTee, 1);
    EXPECT_EQ(fcd.LNAGain, 0);
    EXPECT_EQ(fcd.MixerGain, 1);
    EXPECT_EQ(fcd.IFGain, 33);
    // Not set above: the emulated dongle picks the RF filter from its frequency, here 435 MHz.
    EXPECT_EQ(fcd.RFFilter, 9);
    EXPECT_EQ(fcd.IFFilter, 5);
    EXPECT_EQ(fcd.PLLfreq, 435008700);  // 435000000 × 1.00002
    // The frequency is read last, after the six one-byte values.
    EXPECT_EQ(writtenCodes(), (std::vector<uint8_t>{166, 150, 154, 157, 153, 162, 102}));
    // A get waits 10 ms before it writes, so the first report goes out at 10 ms and the seventh at
    // 70.
    for (std::size_t i = 0; i < emu.written().size(); ++i) {
        EXPECT_EQ(emu.written()[i].atMs, int64_t(10 * (i + 1))) << "command " << i;
    }
}

struct BiasTeeFault {
    const char* name;
    HidFault fault;
    uint8_t biasTee;  // 77: left alone
};

class ReadAllBiasTeeFails : public Fcd, public ::testing::WithParamInterface<BiasTeeFault> {};

// The bias tee is the first value read. Its failure must not stop the other six gets, but it must
// still turn the overall result to false.
TEST_P(ReadAllBiasTeeFails, FillsTheOthersAndReturnsFalse) {
    auto& s = emu.state();
    s.biasTee = 1;
    s.ifGain = 42;
    s.ifFilter = 3;
    s.frequencyHz = 14200000;
    open();
    emu.injectFault(166, GetParam().fault);
    markFields();
    EXPECT_FALSE(readAll());
    EXPECT_EQ(fcd.BiasTee, GetParam().biasTee);
    EXPECT_EQ(fcd.LNAGain, 1);
    EXPECT_EQ(fcd.MixerGain, 0);
    EXPECT_EQ(fcd.IFGain, 42);
    EXPECT_EQ(fcd.RFFilter, 2);
    EXPECT_EQ(fcd.IFFilter, 3);
    EXPECT_EQ(fcd.PLLfreq, 14200000);
    EXPECT_EQ(writtenCodes().size(), 7u);
}

// A refused get comes with a proper reply, so its value 1 is stored despite the failure. With no
// reply, a short one or one for another command there is no value to trust, and the field keeps
// its 77.
INSTANTIATE_TEST_SUITE_P(Cases, ReadAllBiasTeeFails,
                         ::testing::Values(BiasTeeFault{"StatusZero", HidFault::StatusZero, 1},
                                           BiasTeeFault{"NoReply", HidFault::NoReply, 77},
                                           BiasTeeFault{"ShortRead", HidFault::ShortRead, 77},
                                           BiasTeeFault{"WrongEcho", HidFault::WrongEcho, 77}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fcd, ReadAllFailsOnTheFrequencyAlone) {
    open();
    emu.injectFault(102, HidFault::StatusZero);
    EXPECT_FALSE(readAll());
    // The emulator's starting frequency, so it came from the reply to the refused get.
    EXPECT_EQ(fcd.PLLfreq, 145920000);  // a refused get still delivers its value
}

TEST_F(Fcd, FrequencyReadBackIsUnsignedAndMustFitPLLfreq) {
    const struct {
        uint32_t dongleHz;
        double corrFactor;
        bool ok;
        int32_t pllFreq;
    } cases[] = {
        // The frequency field is unsigned: above 2^31 it is no negative frequency, and a value
        // PLLfreq cannot hold fails the read and leaves PLLfreq alone.
        {3000000000u, 1.0, false, 123},
        {2147483648u, 1.0, false, 123},
        {2147483647u, 1.0, true, 2147483647},
        {2100000000u, 1.05, false, 123},  // 2205000000 does not fit
        {2000000000u, 1.05, true, 2100000000},
        {150000u, 0.95, true, 142500},
    };
    open();
    for (const auto& c : cases) {
        emu.state().frequencyHz = c.dongleHz;
        fcd.CorrFactor = c.corrFactor;
        // Set back for each row, because a failed read leaves PLLfreq alone and the value of the
        // row before would otherwise remain.
        fcd.PLLfreq = 123;
        EXPECT_EQ(readAll(), c.ok) << c.dongleHz;
        EXPECT_EQ(fcd.PLLfreq, c.pllFreq) << c.dongleHz;
        // ReportedHz keeps the raw value before correction, also when the read fails, so a caller
        // can still tell the user what the dongle said.
        EXPECT_EQ(fcd.ReportedHz, c.dongleHz);
    }
}

// The dongle accepts 2100000000, but its confirmation of 2200000000 is above 2147483647. The set
// therefore returns false although the dongle has been retuned, and only ReportedHz shows the
// frequency.
TEST_F(Fcd, ConfirmationThatDoesNotFitPLLfreqFailsTheSet) {
    open();
    fcd.PLLfreq = 123;
    emu.setConfirmOffsetHz(100000000);
    EXPECT_FALSE(fcd.SetDongleFrequency(2100000000));
    EXPECT_EQ(fcd.PLLfreq, 123);
    EXPECT_EQ(fcd.ReportedHz, 2200000000u);
}

// The negative rows matter because truncating x + 0.5 is right only for positive values: -2.7 +
// 0.5 = -2.2 would give -2 instead of -3.
TEST(FcdRounding, HalvesGoAwayFromZeroOnBothSides) {
    const std::pair<double, double> cases[] = {
        {2.5, 3.0},
        {2.4999, 2.0},
        {0.0, 0.0},
        {0.5, 1.0},
        {-0.4, 0.0},
        {-0.5, -1.0},
        {-2.5, -3.0},
        {-2.4999, -2.0},
        {-2.7, -3.0},
        {145919999.5, 145920000.0},
        {-1294967295.5, -1294967296.0},
    };
    for (const auto& [x, rounded] : cases) EXPECT_EQ(RoundHz(x), rounded) << x;
}

TEST_F(Fcd, ShortReplyToTheFrequencyFailsAndTakesNothing) {
    open();
    emu.setShortReadLength(6);  // one byte of the frequency missing
    // Faults are tied to a command code: 101 sets the frequency and 102 reads it. ReadAll thus
    // fails on its last get alone, after the others have been stored.
    emu.injectFault(101, HidFault::ShortRead);
    emu.injectFault(102, HidFault::ShortRead);
    fcd.PLLfreq = 123;
    EXPECT_FALSE(fcd.SetDongleFrequency(7000000));
    EXPECT_FALSE(readAll());
    EXPECT_EQ(fcd.PLLfreq, 123);
    EXPECT_EQ(fcd.IFGain, 15);  // four bytes are enough for a one-byte get
}

TEST_F(Fcd, ReplyToAnotherCommandIsNeverTaken) {
    open();
    // The reply names a different command than the one sent. Taking its bytes as a frequency would
    // put a meaningless value into PLLfreq.
    emu.injectFault(101, HidFault::WrongEcho);
    fcd.PLLfreq = 123;
    EXPECT_FALSE(fcd.SetDongleFrequency(7000000));
    EXPECT_EQ(fcd.PLLfreq, 123);
}

// --- Query

struct QueryCase {
    const char* name;
    std::function<void(HidEmulator&)> arrange;
    bool ok;
    std::string text;
};

class Query : public Fcd, public ::testing::WithParamInterface<QueryCase> {};

// On failure the error text takes the place of the firmware text in the same string, so a caller
// has to look at the return value to tell them apart. Query waits 10 ms before writing, like the
// gets.
TEST_P(Query, GivesTheFirmwareTextOrItsErrorText) {
    GetParam().arrange(emu);
    open();
    std::string text;
    EXPECT_EQ(fcd.Query(text), GetParam().ok);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(emu.written().at(0).atMs, 10);
}

// A reply with good status is not enough: the bootloader's text and an empty one are both reported
// as not being in application mode. In LongText 7 + 54 = 61 characters are offered and 60 come
// back.
INSTANTIATE_TEST_SUITE_P(
    Cases, Query,
    ::testing::Values(
        QueryCase{"Application", [](HidEmulator&) {}, true, "FCDAPP 20.03 Brd 1.1 emulated"},
        QueryCase{"StatusZero", [](HidEmulator& e) { e.injectFault(1, HidFault::StatusZero); },
                  false, "Error, FCD firmware too low, Query command not supported."},
        QueryCase{"Bootloader", [](HidEmulator& e) { e.setQueryText("FCDBL 1.0"); }, false,
                  "Error, FCD not in application mode."},
        QueryCase{"EmptyText", [](HidEmulator& e) { e.setQueryText(""); }, false,
                  "Error, FCD not in application mode."},
        QueryCase{"NoReply", [](HidEmulator& e) { e.injectFault(1, HidFault::NoReply); }, false,
                  "Error, FCD did not answer the Query command."},
        QueryCase{"LongText",
                  [](HidEmulator& e) { e.setQueryText("FCDAPP " + std::string(54, 'v')); }, true,
                  "FCDAPP " + std::string(53, 'v')}),
    [](const auto& info) { return std::string(info.param.name); });

// --- time limit

TEST_F(Fcd, ADongleThatDoesNotAnswerFailsWithinTheTimeLimit) {
    open();
    emu.injectFault(102, HidFault::NoReply);
    const int64_t start = emu.clock().elapsedMs();
    EXPECT_FALSE(readAll());
    // Six answered gets of 10 ms each, then the unanswered one: its wait and the time limit.
    EXPECT_EQ(emu.clock().elapsedMs() - start, 6 * 10 + 10 + 1000);
    EXPECT_EQ(emu.lastReadTimeoutMs(), 1000);

    // A set has no wait before it, so only the time limit of 1000 ms is spent.
    emu.injectFault(101, HidFault::NoReply);
    const int64_t setStart = emu.clock().elapsedMs();
    EXPECT_FALSE(fcd.SetDongleFrequency(7000000));
    EXPECT_EQ(emu.clock().elapsedMs() - setStart, 1000);
}

// The late answer to the first set carries the same command code as the second one, so checking
// the echo cannot tell them apart. Ending up with 14000000 rather than 7000000 shows that the old
// reply was discarded.
TEST_F(Fcd, ALateReplyIsNotTakenForTheNextCommand) {
    open();
    emu.injectFault(101, HidFault::LateReply, 1);
    EXPECT_FALSE(fcd.SetDongleFrequency(7000000));
    EXPECT_TRUE(fcd.SetDongleFrequency(14000000));
    EXPECT_EQ(fcd.PLLfreq, 14000000);
    EXPECT_TRUE(readAll());
    EXPECT_EQ(fcd.PLLfreq, 14000000);
}

TEST_F(Fcd, ADongleUnpluggedMidwayFailsEveryLaterCommand) {
    open();
    // Code 150 is the second get of ReadAll. The bias tee has been read by then, while the LNA
    // gain and what follows keep their marks.
    emu.injectFault(150, HidFault::DeviceGone);
    markFields();
    EXPECT_FALSE(readAll());
    EXPECT_EQ(fcd.BiasTee, 0);  // read before the dongle went
    EXPECT_EQ(fcd.LNAGain, 77);
    EXPECT_FALSE(fcd.SetIFGain(10));
    EXPECT_FALSE(fcd.SetDongleFrequency(7000000));
    std::string text;
    EXPECT_FALSE(fcd.Query(text));
    // Every failed read after the unplug returned at once.
    EXPECT_LE(emu.clock().elapsedMs(), 7 * 10 + 10);
}

// --- filter names

TEST(FilterNames, TablesAndIndicesPastThem) {
    // Filters 7 and 9 lie inside the ranges of 6 and 8, so a frequency alone does not give the
    // index. Indices past the end, up to the largest byte value 255, must give text with the
    // number instead of reading beyond the table.
    const std::pair<unsigned, const char*> rf[] = {
        {0, "0.15 - 4 MHz"},   {1, "4 - 8 MHz"},     {2, "8 - 16 MHz"},      {3, "16 - 32 MHz"},
        {4, "32 - 75 MHz"},    {5, "75 - 125 MHz"},  {6, "125 - 250 MHz"},   {7, "144 - 146 MHz"},
        {8, "420 - 875 MHz"},  {9, "430 - 440 MHz"}, {10, "875 - 1900 MHz"}, {11, "unknown (11)"},
        {255, "unknown (255)"}};
    for (const auto& [index, text] : rf) EXPECT_EQ(RFFilterText(index), text);
    const std::pair<unsigned, const char*> ifs[] = {
        {0, "200 kHz"}, {1, "300 kHz"}, {2, "600 kHz"}, {3, "1536 kHz"},   {4, "5 MHz"},
        {5, "6 MHz"},   {6, "7 MHz"},   {7, "8 MHz"},   {8, "unknown (8)"}};
    for (const auto& [index, text] : ifs) EXPECT_EQ(IFFilterText(index), text);
}

TEST_F(Fcd, OutOfTableFilterIndicesReadBackAsText) {
    // The override is needed because the emulator otherwise derives the RF filter from its
    // frequency and would not report an index outside the table.
    emu.state().rfFilterOverride = 12;
    emu.state().ifFilter = 200;
    open();
    // An unknown filter number is not a failed read: the raw index is stored, and only the
    // conversion to text deals with it.
    EXPECT_TRUE(readAll());
    EXPECT_EQ(RFFilterText(fcd.RFFilter), "unknown (12)");
    EXPECT_EQ(IFFilterText(fcd.IFFilter), "unknown (200)");
}

}  // namespace
