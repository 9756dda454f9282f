/*
 * Turns the trackers' raw texts into update structures, or into a fault that says why a text was
 * refused. Both parsers first cut the text into string views, which point into the caller's text,
 * then check numbers with ParseDecimal and pass display texts through ShownText, which makes
 * copies. Results gather in a local structure that is moved to the caller's one as the last step,
 * so a refused text leaves the caller's structure as it was. Nothing is kept between calls.
 */
#include "tracking/TrackerUpdates.h"

namespace tracking {

// The switch has no default, so a compiler can warn when a new fault is missing here; "?" is
// returned for a value outside the enumeration.
const char* FaultName(TUpdateFault fault) {
    switch (fault) {
        case TUpdateFault::None:
            return "OK";
        case TUpdateFault::LeadingSpace:
            return "leading space";
        case TUpdateFault::TooShort:
            return "too short";
        case TUpdateFault::TooFewFields:
            return "too few fields";
        case TUpdateFault::ShortField:
            return "short field";
        case TUpdateFault::BadNumber:
            return "bad number";
        case TUpdateFault::DownlinkRange:
            return "downlink out of range";
        case TUpdateFault::TunedRange:
            return "tuned frequency out of range";
    }
    return "?";
}

// value is written on success only. The sign is taken off before the length is checked, so "-" may
// be followed by a full 10 digits, while "-" alone is refused as empty. Leading zeros count as
// digits.
bool ParseDecimal(std::string_view text, bool allowNegative, int64_t& value) {
    bool negative = false;
    if (allowNegative && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Ten digits give at most 9999999999, which fits easily in 64 bits, so the loop below needs no
    // overflow check.
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Works through the text one character at a time; i counts bytes and characters counts what is
// shown. Dropped control characters do not count towards the limit, and a "?" counts as one.
std::string ShownText(std::string_view text) {
    std::string shown;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size() && characters < MaxShownLength) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            shown += static_cast<char>(c);
            ++i;
            ++characters;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, every continuation byte checked,
        // overlong forms, surrogates and values past U+10FFFF refused.
        std::size_t length = 0;
        uint32_t codePoint = 0;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms and those above 0xF4 only
        // values past U+10FFFF, so they keep length 0 and end up as "?", as does a stray
        // continuation byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        }
        // The length test comes first and guards the reads of text[i + k] in the loop, so a
        // sequence cut off at the end of the text is invalid rather than read past.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds 6 bits: for C3 A9, 0x03 shifted by 6 is 0xC0, and with
            // 0x29 it becomes 0xE9.
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (valid) {
            valid = !(length == 3 && codePoint < 0x800) && !(length == 4 && codePoint < 0x10000) &&
                    !(codePoint >= 0xD800 && codePoint <= 0xDFFF) && codePoint <= 0x10FFFF &&
                    !(codePoint >= 0x80 && codePoint < 0xA0);  // C1 control characters
        }
        if (valid) {
            shown.append(text.substr(i, length));
            i += length;
        } else {
            // A C1 control character is dropped like a C0 one; other bad bytes show as "?".
            const bool c1 = length == 2 && i + 1 < text.size() && c == 0xC2 &&
                            (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
            if (c1) {
                i += 2;
                continue;
            }
            shown += '?';
            ++i;
        }
        ++characters;
    }
    return shown;
}

namespace {

// Lets the caller return the fault directly; fault is left alone when the number is good.
bool Frequency(std::string_view text, int64_t& hz, TUpdateFault& fault) {
    if (!ParseDecimal(text, false, hz)) {
        fault = TUpdateFault::BadNumber;
        return false;
    }
    return true;
}

}  // namespace

// Reads by position, so neither the 3 characters before the name nor the field tags are compared
// with anything. Azimuth and elevation are taken as text without a number check, and the range
// check applies to the downlink, not the uplink.
TUpdateFault ParseOrbitronUpdate(std::string_view text, TOrbitronUpdate& update) {
    if (!text.empty() && text.front() == ' ') return TUpdateFault::LeadingSpace;
    // The 3 characters before the name, the name, its closing quote and the character after it.
    if (text.size() < 3) return TUpdateFault::TooShort;
    std::string_view rest = text.substr(3);
    const std::size_t quote = rest.find('"');
    // Guarantees that the quote and the character after it exist, which remove_prefix below
    // requires. In the sample update the name is 16 characters long, so 18 are removed and the
    // rest starts at "AZ123.4".
    if (quote == std::string_view::npos || quote + 2 > rest.size()) return TUpdateFault::TooShort;
    const std::string_view name = rest.substr(0, quote);
    rest.remove_prefix(quote + 2);

    std::string_view fields[4];
    int count = 0;
    for (int kept = 0; kept < MaxFields; ++kept) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) break;
        const std::string_view field = rest.substr(0, space);
        rest.remove_prefix(space + 1);
        if (kept < 4) {
            // Two spaces in a row produce an empty field, which is refused here when it falls
            // among the first four.
            if (field.size() < 2) return TUpdateFault::ShortField;
            fields[kept] = field.substr(2);
            count = kept + 1;
        }
    }
    if (count < 4) return TUpdateFault::TooFewFields;

    TOrbitronUpdate parsed;
    TUpdateFault fault = TUpdateFault::None;
    if (!Frequency(fields[2], parsed.Downlink, fault)) return fault;
    if (!Frequency(fields[3], parsed.Uplink, fault)) return fault;
    if (parsed.Downlink < MinDownlinkHz || parsed.Downlink > MaxDownlinkHz) {
        return TUpdateFault::DownlinkRange;
    }
    parsed.SatName = ShownText(name);
    parsed.Azimuth = ShownText(fields[0]);
    parsed.Elevation = ShownText(fields[1]);
    update = std::move(parsed);
    return TUpdateFault::None;
}

// Reads by tag, so fields may be missing: an update without any known tag is accepted with all its
// values unset. Fields with an unknown tag are skipped, but must still have the 2 characters of a
// tag.
TUpdateFault ParseWxTrackUpdate(std::string_view text, TWxTrackUpdate& update) {
    if (!text.empty() && text.front() == ' ') return TUpdateFault::LeadingSpace;
    // Fields up to each single space; a space at the start of what is left ends the split.
    std::string_view fields[MaxFields];
    int count = 0;
    std::string_view rest = text;
    while (count < MaxFields) {
        // The search starts at 1 so that a field has at least one character; a space at position 0
        // is caught by the test below. With two spaces in a row, the fields after them are not
        // read.
        const std::size_t space = rest.find(' ', 1);
        if (rest.empty() || rest.front() == ' ' || space == std::string_view::npos) break;
        fields[count++] = rest.substr(0, space);
        rest.remove_prefix(space + 1);
    }

    TWxTrackUpdate parsed;
    // Going backwards means that the leftmost of two fields with the same tag wins, because it is
    // stored last: with "DN137100000 DN137500000" after the first field, Downlink ends as
    // 137100000.
    for (int i = count - 1; i >= 1; --i) {
        const std::string_view field = fields[i];
        if (field.size() < 2) return TUpdateFault::ShortField;
        const std::string_view tag = field.substr(0, 2);
        const std::string_view value = field.substr(2);
        int64_t number = 0;
        if (tag == "DN" || tag == "UP") {
            if (!ParseDecimal(value, false, number)) return TUpdateFault::BadNumber;
            if (tag == "DN") {
                if (number < MinDownlinkHz || number > MaxDownlinkHz) {
                    return TUpdateFault::DownlinkRange;
                }
                parsed.Downlink = number;
            } else {
                parsed.Uplink = number;
            }
        } else if (tag == "AZ") {
            parsed.Azimuth = ShownText(value);
        } else if (tag == "EL") {
            if (!ParseDecimal(value, true, number)) return TUpdateFault::BadNumber;
            // The text for the screen and the number are set together, so ElevationValue is
            // present whenever Elevation is.
            parsed.Elevation = ShownText(value);
            parsed.ElevationValue = number;
        } else if (tag == "SN") {
            // The whole value must be "NO", so "SNNOAA" is an ordinary name. Stopping here leaves
            // the fields to the left unread and unchecked, while values already taken from the
            // right are kept.
            if (value == "NO") {
                parsed.NoSatellite = true;
                break;
            }
            parsed.SatName = ShownText(value);
        }
    }
    update = std::move(parsed);
    return TUpdateFault::None;
}

}  // namespace tracking
