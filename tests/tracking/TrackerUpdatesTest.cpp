// The update parsers of both links, as tables: well-formed updates and every malformed shape
// that must be refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracking/TrackerUpdates.h"

using namespace tracking;

namespace {

// One row of the table. Rows that expect a fault give just the first three members, and the loop
// moves on before the defaults are compared. Azimuth and Elevation are texts because the parser
// keeps them as they came: "0.0" and "0" are different results.
struct OrbitronCase {
    const char* Name;
    std::string Text;
    TUpdateFault Fault;
    const char* SatName = "";
    const char* Azimuth = "";
    const char* Elevation = "";
    int64_t Downlink = 0, Uplink = 0;
};

// The name holds a space and parentheses, so it has to be cut at the closing quote and not at a
// space. The trailing space makes MDUSB a complete fifth field, one more than the four that are
// required.
const std::string Good = "SN\"FUNCUBE-1 (AO73)\" AZ123.4 EL21.7 DN145935120 UP435150000 MDUSB ";

}  // namespace

// A number is first checked as text and then against its range, and the two faults tell which step
// refused it: 4294967296 has ten digits and fails as DownlinkRange, while 14593500000 has eleven
// and fails as BadNumber. Both limits are tried on either side: 50000 and 2100000000 pass, 49999
// and 2100000001 do not.
TEST(OrbitronUpdate, ParsesByPositionAndRefusesWhatIsMalformed) {
    const OrbitronCase cases[] = {
        {"typical", Good, TUpdateFault::None, "FUNCUBE-1 (AO73)", "123.4", "21.7", 145935120,
         435150000},
        // The text after the last space is not a field: four fields and an unused last one.
        {"last field unused", "SN\"AO-7\" AZ1 EL2 DN145950000 UP432150000 MDUSB",
         TUpdateFault::None, "AO-7", "1", "2", 145950000, 432150000},
        {"uplink zero", "SN\"X\" AZ0.0 EL0.0 DN437800000 UP0 x", TUpdateFault::None, "X", "0.0",
         "0.0", 437800000, 0},
        {"lowest downlink", "SN\"X\" AZ0 EL0 DN50000 UP0 x", TUpdateFault::None, "X", "0", "0",
         50000, 0},
        {"highest downlink", "SN\"X\" AZ0 EL0 DN2100000000 UP0 x", TUpdateFault::None, "X", "0",
         "0", 2100000000, 0},
        {"leading space", " " + Good, TUpdateFault::LeadingSpace},
        {"empty", "", TUpdateFault::TooShort},
        {"two characters", "SN", TUpdateFault::TooShort},
        {"no closing quote", "SN\"FUNCUBE-1 AZ1 EL2 DN145935000 UP0 x", TUpdateFault::TooShort},
        {"quote at the end", "SN\"FUNCUBE-1\"", TUpdateFault::TooShort},
        {"three fields", "SN\"X\" AZ1 EL2 DN145935000 UP0", TUpdateFault::TooFewFields},
        {"no fields", "SN\"X\" ", TUpdateFault::TooFewFields},
        {"short field", "SN\"X\" A EL2 DN145935000 UP0 x", TUpdateFault::ShortField},
        {"empty field", "SN\"X\"  EL2 DN145935000 UP0 x", TUpdateFault::ShortField},
        {"hexadecimal downlink", "SN\"X\" AZ1 EL2 DN0x8B2E0B0 UP0 x", TUpdateFault::BadNumber},
        {"Pascal hexadecimal", "SN\"X\" AZ1 EL2 DN$8B2E0B0 UP0 x", TUpdateFault::BadNumber},
        {"fraction", "SN\"X\" AZ1 EL2 DN145935000.5 UP0 x", TUpdateFault::BadNumber},
        {"sign", "SN\"X\" AZ1 EL2 DN-145935000 UP0 x", TUpdateFault::BadNumber},
        {"plus sign", "SN\"X\" AZ1 EL2 DN+145935000 UP0 x", TUpdateFault::BadNumber},
        {"empty downlink", "SN\"X\" AZ1 EL2 DN UP0 x", TUpdateFault::BadNumber},
        {"eleven digits", "SN\"X\" AZ1 EL2 DN14593500000 UP0 x", TUpdateFault::BadNumber},
        {"past 32 bits", "SN\"X\" AZ1 EL2 DN4294967296 UP0 x", TUpdateFault::DownlinkRange},
        {"bad uplink", "SN\"X\" AZ1 EL2 DN145935000 UPabc x", TUpdateFault::BadNumber},
        {"downlink too low", "SN\"X\" AZ1 EL2 DN49999 UP0 x", TUpdateFault::DownlinkRange},
        {"downlink too high", "SN\"X\" AZ1 EL2 DN2100000001 UP0 x", TUpdateFault::DownlinkRange},
        {"downlink zero", "SN\"X\" AZ1 EL2 DN0 UP0 x", TUpdateFault::DownlinkRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrbitronUpdate update;
        // A marker for the refused rows. The name comes before the numbers in the text, so a
        // parser that stored values as it went would have replaced it by the time it met a bad
        // downlink.
        update.SatName = "untouched";
        // Compared by name so that a failure prints words; the std::string makes it a comparison
        // of contents. A mismatch leaves the whole test, so the rows after it are not run.
        ASSERT_EQ(FaultName(ParseOrbitronUpdate(c.Text, update)), std::string(FaultName(c.Fault)));
        if (c.Fault != TUpdateFault::None) {
            EXPECT_EQ(update.SatName, "untouched");
            continue;
        }
        EXPECT_EQ(update.SatName, c.SatName);
        EXPECT_EQ(update.Azimuth, c.Azimuth);
        EXPECT_EQ(update.Elevation, c.Elevation);
        EXPECT_EQ(update.Downlink, c.Downlink);
        EXPECT_EQ(update.Uplink, c.Uplink);
    }
}

// The four fields that count come first, so the 100000 that follow must neither fail the update
// nor change its downlink.
TEST(OrbitronUpdate, KeepsAtMost64FieldsAndShowsNamesAsPlainText) {
    // Of the escape sequence just the escape byte is a control character; "[31m" is printable and
    // stays in the expected name.
    std::string text = "SN\"<b>Sat</b>\x01\x1b[31m\" AZ1 EL2 DN145935000 UP0 ";
    for (int i = 0; i < 100000; ++i) text += "XX1 ";
    TOrbitronUpdate update;
    ASSERT_EQ(ParseOrbitronUpdate(text, update), TUpdateFault::None);
    // Control characters go; markup stays as the characters it is (the label shows plain text).
    EXPECT_EQ(update.SatName, "<b>Sat</b>[31m");
    EXPECT_EQ(update.Downlink, 145935000);
}

// Fields are known here by a two-letter tag and not by position, so each may be absent, and an
// update with none of them is still well formed.
TEST(WxTrackUpdate, ReadsTagsFromTheLastFieldBack) {
    struct Case {
        const char* Name;
        std::string Text;
        TUpdateFault Fault;
        // nullopt means that the field did not come, which has to stay distinct from a field that
        // came with the value 0.
        std::optional<std::string> SatName = std::nullopt, Azimuth = std::nullopt,
                                   Elevation = std::nullopt;
        // ElevationValue is the same EL field as a whole number. That is why EL12.5 is refused on
        // this link, while Orbitron's elevation, kept as text alone, may be 21.7.
        std::optional<int64_t> Downlink = std::nullopt, Uplink = std::nullopt,
                               ElevationValue = std::nullopt;
        bool NoSatellite = false;
    };
    // Traced from the back, "WX DN145000000 SNNO AZ10 end" gives azimuth 10, then SNNO ends the
    // visit and the downlink stays unset. With two DN fields 146000000 is stored first and
    // 145000000 then replaces it. An empty field ends the split here, where the Orbitron parser
    // reports ShortField.
    const Case cases[] = {
        {"typical", "WX SNAO-73 AZ123 EL21 DN145935120 UP435150000 end", TUpdateFault::None,
         "AO-73", "123", "21", 145935120, 435150000, 21},
        {"negative elevation", "WX SNAO-73 EL-3 DN145935120 end", TUpdateFault::None, "AO-73",
         std::nullopt, "-3", 145935120, std::nullopt, -3},
        {"zero elevation", "WX EL0 DN145935120 end", TUpdateFault::None, std::nullopt, std::nullopt,
         "0", 145935120, std::nullopt, 0},
        // The first field and the text after the last space are never read.
        {"first and last unused", "DN1 AZ5 DN2", TUpdateFault::None, std::nullopt, "5"},
        // Visited from the last back: the earlier field of a tag is the one that stays.
        {"earlier field wins", "WX DN145000000 DN146000000 end", TUpdateFault::None, std::nullopt,
         std::nullopt, std::nullopt, 145000000},
        // "NO" stops the visit: fields before it are not read.
        {"no satellite", "WX DN145000000 SNNO AZ10 end", TUpdateFault::None, std::nullopt, "10",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"no satellite hides bad fields before it", "WX DNjunk SNNO end", TUpdateFault::None,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"double space ends the split", "WX AZ1  DN145000000 end", TUpdateFault::None, std::nullopt,
         "1"},
        {"unknown tags ignored", "WX QQ1 ZZ2 end", TUpdateFault::None},
        {"empty", "", TUpdateFault::None},
        {"leading space", " WX DN145000000 end", TUpdateFault::LeadingSpace},
        {"short field", "WX D end", TUpdateFault::ShortField},
        {"hexadecimal", "WX DN0x8B2E0B0 end", TUpdateFault::BadNumber},
        {"fraction", "WX DN145935000.5 end", TUpdateFault::BadNumber},
        {"elevation fraction", "WX EL12.5 end", TUpdateFault::BadNumber},
        {"elevation sign only", "WX EL- end", TUpdateFault::BadNumber},
        {"negative downlink", "WX DN-145935000 end", TUpdateFault::BadNumber},
        {"bad uplink", "WX UP4e8 end", TUpdateFault::BadNumber},
        {"downlink too low", "WX DN49999 end", TUpdateFault::DownlinkRange},
        {"downlink too high", "WX DN9999999999 end", TUpdateFault::DownlinkRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh object for each row, so that a value left from the row before cannot pass for
        // one that was read.
        TWxTrackUpdate update;
        ASSERT_EQ(FaultName(ParseWxTrackUpdate(c.Text, update)), std::string(FaultName(c.Fault)));
        if (c.Fault != TUpdateFault::None) continue;
        EXPECT_EQ(update.SatName, c.SatName);
        EXPECT_EQ(update.Azimuth, c.Azimuth);
        EXPECT_EQ(update.Elevation, c.Elevation);
        EXPECT_EQ(update.Downlink, c.Downlink);
        EXPECT_EQ(update.Uplink, c.Uplink);
        EXPECT_EQ(update.ElevationValue, c.ElevationValue);
        EXPECT_EQ(update.NoSatellite, c.NoSatellite);
    }
}

// Control characters vanish without a trace, while bytes that are not valid UTF-8 leave a question
// mark each, so the reader can see that something was there.
TEST(ShownText, PlainCharactersOnlyAndAtMost64) {
    struct Case {
        const char* Name;
        std::string Text, Shown;
    };
    // One question mark stands for one bad byte: the cut sequence e2 82 gives two, the surrogate
    // ed a0 80 three. c2 85 is valid UTF-8 for a control character and goes as a whole. Some
    // literals are split because a hexadecimal escape takes in every hexadecimal digit after it:
    // written in one piece, \x7f followed by E would be read as \x7fE.
    const Case cases[] = {
        {"plain", "FUNCUBE-1 (AO73)", "FUNCUBE-1 (AO73)"},
        {"controls removed",
         "A\tB\nC\rD\x7f"
         "E\x1b",
         "ABCDE"},
        {"UTF-8 kept", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"C1 control removed",
         "A\xc2\x85"
         "B",
         "AB"},
        {"bad byte",
         "A\xff"
         "B",
         "A?B"},
        {"truncated sequence", "A\xe2\x82", "A??"},
        {"overlong", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ShownText(c.Text), c.Shown);
    }
    // One short of the limit, so the next character is the last that fits and the one after it is
    // dropped.
    const std::string x63(63, 'x');
    EXPECT_EQ(ShownText(x63 + "x"), x63 + "x");
    EXPECT_EQ(ShownText(x63 + "xy"), x63 + "x");
    // Cut by characters, never inside one.
    EXPECT_EQ(ShownText(x63 + "\xc3\xa9\xc3\xa9"), x63 + "\xc3\xa9");
}
