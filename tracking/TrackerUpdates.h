// The parsers of the tracking updates that Orbitron and WxTrack publish over DDE. Their texts
// are outside input: every parse stays within the text, numbers are decimal digits only (no
// sign where none belongs, no hexadecimal, no fraction, at most 10 digits) and are read into 64
// bits, and texts meant for the screen come back as plain text without control characters and
// at most MaxShownLength characters. An update that does not parse is refused whole: the caller
// changes nothing for it.
//
// Orbitron's item "TrackingDataEx" is read by position: 3 characters, the satellite's name up
// to a double quote, the quote and one more character, then fields each ended by a space, each
// starting with 2 characters of tag that are dropped: azimuth, elevation, downlink (Hz), uplink
// (Hz), and more that are not used. The text after the last space is not a field.
//
//   SN"FUNCUBE-1 (AO73)" AZ123.4 EL21.7 DN145935120 UP435150000 MD...
//
// WxTrack's item "Tracking" is read by tag: fields separated by single spaces (the first field
// and the text after the last space are not used), visited from the last back to the second;
// "DN" downlink, "UP" uplink, "AZ" azimuth, "EL" elevation (an integer, which may be negative),
// "SN" satellite name, where "NO" means no satellite. The visit stops at a name "NO".
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tracking {

// The most fields either parser keeps, as the links always did.
constexpr int MaxFields = 64;
// The longest name or value shown on the tracking panel.
constexpr std::size_t MaxShownLength = 64;
// The frequencies an update may carry (Hz).
constexpr int64_t MinDownlinkHz = 50000;
constexpr int64_t MaxDownlinkHz = 2100000000;

// Why an update was refused (None: it was taken).
enum class TUpdateFault {
    None,
    LeadingSpace,   // the links ignore such an update without counting it
    TooShort,       // shorter than the fixed part, or no closing quote of the name
    TooFewFields,   // Orbitron: fewer than the four fields it reads
    ShortField,     // a field shorter than its 2-character tag
    BadNumber,      // a frequency or elevation that is not decimal digits (sign for EL only)
    DownlinkRange,  // a downlink outside MinDownlinkHz ... MaxDownlinkHz
    TunedRange,     // (the links) the step would carry the tuned frequency out of range
};

// "OK" and short names of the faults, for the status and the tests.
const char* FaultName(TUpdateFault fault);

struct TOrbitronUpdate {
    std::string SatName, Azimuth, Elevation;  // plain text (ShownText)
    int64_t Downlink = 0, Uplink = 0;         // Hz
};

struct TWxTrackUpdate {
    // Only what the update carried; a name "NO" is kept as NoSatellite, not as a name.
    std::optional<std::string> SatName, Azimuth, Elevation;
    std::optional<int64_t> Downlink, Uplink;  // Hz
    std::optional<int64_t> ElevationValue;    // degrees, when Elevation is set
    bool NoSatellite = false;
};

TUpdateFault ParseOrbitronUpdate(std::string_view text, TOrbitronUpdate& update);
TUpdateFault ParseWxTrackUpdate(std::string_view text, TWxTrackUpdate& update);

// Decimal digits only (1 to 10 of them), allowNegative: one leading "-" as well.
bool ParseDecimal(std::string_view text, bool allowNegative, int64_t& value);

// Text for a label: control characters (below 0x20, 0x7F) removed, bytes that are not UTF-8
// replaced by "?", at most MaxShownLength characters (code points), never split in one.
std::string ShownText(std::string_view text);

}  // namespace tracking
