/*
 * Finds the dongle among the HID interfaces, opens one write and one read handle on it, and runs
 * each command as a request and reply pair. Every command goes through Exchange, which drops
 * reports left over from earlier commands, writes the new one and accepts just a matching reply;
 * the callers then judge the status byte themselves. Frequencies are converted with CorrFactor on
 * the way out and back, so PLLfreq reflects what the dongle confirmed and not what was asked for.
 * Open must succeed before a command can reach the dongle.
 */
#include "dongle/Fcdstuff.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Reply lengths in the 65-byte layout: report ID, echoed code, status, then the data taken.
constexpr std::size_t StatusReplyLength = 3;
constexpr std::size_t ByteReplyLength = 4;
constexpr std::size_t FrequencyReplyLength = 7;
constexpr std::size_t QueryTextLength = 60;
constexpr std::size_t QueryReplyLength = 3 + QueryTextLength;

// More stale reports than this waiting before a command means the device keeps sending; the
// command then goes ahead and the echo check keeps foreign data out.
constexpr int MaxStaleReports = 64;

uint32_t readLe32(const HidReport& report, std::size_t at) {
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up 24 bits would
    // overflow a signed int. The bytes 00 E1 F5 05 give 0x05F5E100, which is 100000000.
    return uint32_t(report[at]) | uint32_t(report[at + 1]) << 8 | uint32_t(report[at + 2]) << 16 |
           uint32_t(report[at + 3]) << 24;
}

std::string lowerCased(const char* text) {
    std::string lower(text);
    // The cast matters where char is signed: tolower is undefined for negative values other than
    // EOF.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Copies at most size - 1 characters and always ends the text.
void copyText(char* destination, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

}  // namespace

std::string RFFilterText(unsigned index) {
    if (index < std::size(RFFilterNames)) return RFFilterNames[index];
    return "unknown (" + std::to_string(index) + ")";
}

std::string IFFilterText(unsigned index) {
    if (index < std::size(IFFilterNames)) return IFFilterNames[index];
    return "unknown (" + std::to_string(index) + ")";
}

bool IsDongleHardwareId(const std::string& hardwareId) {
    return lowerCased(hardwareId.c_str()).find(FcdHardwareIdMatch) != std::string::npos;
}

double RoundHz(double x) { return x < 0.0 ? -std::trunc(0.5 - x) : std::trunc(x + 0.5); }

bool ToDongleHz(uint32_t hz, double corrFactor, uint32_t& dongleHz) {
    // Written so that a NaN fails too. A factor below 0 would otherwise round a small request
    // to 0 Hz and pass.
    if (!(corrFactor > 0.0)) return false;
    // A factor of 0.9999799 turns 100000000 into 100002010. A tiny factor can give infinity, which
    // the test below refuses before the cast, where it would be undefined.
    const double sent = RoundHz(double(hz) / corrFactor);
    if (!(sent <= double(std::numeric_limits<uint32_t>::max()))) return false;
    dongleHz = uint32_t(sent);
    return true;
}

bool FromDongleHz(uint32_t dongleHz, double corrFactor, uint64_t& hz) {
    // Below 2^31 the product stays below 2^63 and fits; the factors in use lie within 0.9 and
    // 1.1.
    if (!(corrFactor > 0.0 && corrFactor < 2147483648.0)) return false;
    hz = uint64_t(RoundHz(double(dongleHz) * corrFactor));
    return true;
}

TFCD::TFCD(HidLayer& hid, HidClock& clock, std::function<bool()> playbackOnly)
    : Hid(hid), Clock(clock), PlaybackOnly(std::move(playbackOnly)) {}

TFCD::~TFCD() { Close(); }

bool TFCD::Open(std::string& text) {
    Close();
    std::vector<HidInterfaceInfo> interfaces;
    if (Hid.listInterfaces(interfaces)) {
        for (const HidInterfaceInfo& info : interfaces) {
            // Overwritten for each interface looked at, so after a failed Open it can name a
            // device that did not match.
            copyText(HardwareId, sizeof HardwareId, info.hardwareId);
            const std::string lower = lowerCased(HardwareId);
            if (lower.find(FcdHardwareIdMatch) == std::string::npos) continue;
            if (!info.path.empty()) WriteHandle = Hid.openPath(info.path, HidAccess::Write);
            if (WriteHandle) ReadHandle = Hid.openPath(info.path, HidAccess::Read);
            // A match that cannot be opened both ways ends the search; the Close below then
            // releases a write handle left without its partner.
            if (!ReadHandle) break;
            copyText(StatusText, sizeof StatusText, lower);
            text = StatusText;
            IsOpen = true;
            return true;
        }
    }
    Close();
    text = DongleNotFoundText;
    return false;
}

void TFCD::Close() {
    WriteHandle.reset();
    ReadHandle.reset();
    IsOpen = false;
}

bool TFCD::Exchange(uint8_t code, const uint8_t* parameters, std::size_t parameterCount,
                    std::size_t replyLength, HidReport& reply) {
    if (!WriteHandle || !ReadHandle) return false;
    // A reply that came after its command had given up would otherwise be taken as the answer
    // to this one (the same code for two frequency sets in a row).
    for (int i = 0; i < MaxStaleReports; ++i) {
        // The time limit of 0 takes what is already waiting without delaying the command.
        HidReport stale{};
        if (ReadHandle->readReport(stale, 0).status != HidReadStatus::Report) break;
    }
    HidReport command{};
    command[1] = code;
    // The count is capped so that the parameters cannot run past the end of the report; with a
    // count of 0 the null pointer is not read.
    std::copy_n(parameters, std::min(parameterCount, HidReportSize - 2), command.begin() + 2);
    if (!WriteHandle->writeReport(command)) return false;
    reply.fill(0);
    const HidRead read = ReadHandle->readReport(reply, ReplyTimeLimitMs);
    // The length is tested before the echoed code is used. The status byte is left to the callers,
    // because some of them keep the data even when it is 0.
    return read.status == HidReadStatus::Report && read.length >= replyLength && reply[1] == code;
}

bool TFCD::Query(std::string& text) {
    Clock.sleepMs(CommandWaitMs);
    HidReport reply;
    if (!Exchange(FcdCommand::Query, nullptr, 0, QueryReplyLength, reply)) {
        text = QueryNoReplyText;
        return false;
    }
    const char* firmware = reinterpret_cast<const char*>(reply.data() + 3);
    // The length is bounded because the reply need not contain a terminating zero.
    text.assign(firmware, strnlen(firmware, QueryTextLength));
    if (reply[2] == 0) {
        text = QueryNotSupportedText;
        return false;
    }
    if (text.compare(0, 6, "FCDAPP") != 0) {
        text = NotInApplicationModeText;
        return false;
    }
    return true;
}

bool TFCD::SetByte(uint8_t code, int value) {
    if (!IsOpen) return false;
    // Higher bits are dropped: 300 is sent as 44 and -1 as 255.
    const uint8_t parameter = uint8_t(value & 0xFF);
    HidReport reply;
    return Exchange(code, &parameter, 1, StatusReplyLength, reply) && reply[2] != 0;
}

bool TFCD::SetLNAGain(int value) { return SetByte(FcdCommand::SetLnaGain, value); }
bool TFCD::SetMixerGain(int value) { return SetByte(FcdCommand::SetMixerGain, value); }
bool TFCD::SetIFGain(int value) { return SetByte(FcdCommand::SetIfGain, value); }

bool TFCD::StoreCorrected(uint32_t dongleHz) {
    ReportedHz = dongleHz;
    uint64_t corrected = 0;
    if (!FromDongleHz(dongleHz, CorrFactor, corrected)) return false;
    // With a factor of 1.05 a reply of 2100000000 becomes 2205000000, above the 2147483647 that
    // PLLfreq can hold. ReportedHz has already taken the raw value by then.
    if (corrected > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    PLLfreq = int32_t(corrected);
    return true;
}

bool TFCD::SetDongleFrequency(uint32_t hz) {
    // The first test is needed because calling an empty std::function throws.
    if (PlaybackOnly && PlaybackOnly()) return true;
    uint32_t dongleHz = 0;
    if (!ToDongleHz(hz, CorrFactor, dongleHz)) return false;
    const uint8_t parameters[4] = {uint8_t(dongleHz), uint8_t(dongleHz >> 8),
                                   uint8_t(dongleHz >> 16), uint8_t(dongleHz >> 24)};
    HidReport reply;
    if (!Exchange(FcdCommand::SetFrequencyHz, parameters, 4, FrequencyReplyLength, reply)) {
        return false;
    }
    // Stored in a statement of its own, so that a status of 0 cannot skip it.
    const bool stored = StoreCorrected(readLe32(reply, 3));
    return stored && reply[2] != 0;
}

bool TFCD::GetByte(uint8_t code, uint8_t& destination) {
    if (!IsOpen) return false;
    Clock.sleepMs(CommandWaitMs);
    HidReport reply;
    if (!Exchange(code, nullptr, 0, ByteReplyLength, reply)) return false;
    destination = reply[3];
    return reply[2] != 0;
}

bool TFCD::ReadAll(uint8_t& biasTee, uint8_t& lnaGain, uint8_t& mixerGain, uint8_t& ifGain,
                   uint8_t& rfFilter, uint8_t& ifFilter) {
    bool ok = GetByte(FcdCommand::GetBiasTee, biasTee);
    // The call stands to the left of && so that an earlier failure cannot short-circuit it.
    ok = GetByte(FcdCommand::GetLnaGain, lnaGain) && ok;
    ok = GetByte(FcdCommand::GetMixerGain, mixerGain) && ok;
    ok = GetByte(FcdCommand::GetIfGain, ifGain) && ok;
    ok = GetByte(FcdCommand::GetRfFilter, rfFilter) && ok;
    ok = GetByte(FcdCommand::GetIfFilter, ifFilter) && ok;

    bool frequencyOk = false;
    if (IsOpen) {
        Clock.sleepMs(CommandWaitMs);
        HidReport reply;
        if (Exchange(FcdCommand::GetFrequencyHz, nullptr, 0, FrequencyReplyLength, reply)) {
            frequencyOk = StoreCorrected(readLe32(reply, 3)) && reply[2] != 0;
        }
    }
    return ok && frequencyOk;
}
