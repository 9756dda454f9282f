// The FUNcube Dongle Pro+ control link: finding the dongle's HID interface, and the command and
// reply reports that query, tune and set up the dongle and read its state back.
//
// Every exchange is one 65-byte output report (byte 0 report ID 0, byte 1 the command code,
// parameters little-endian from byte 2) followed by one 65-byte input report (byte 1 the echoed
// code, byte 2 the status, non-zero = done, reply data from byte 3). A reply counts only if it
// arrives within ReplyTimeLimitMs, echoes the code that was sent and is long enough for the data
// the command takes from it; otherwise the command fails and nothing is taken from the reply.
//
// Frequencies outside TFCD are in corrected Hz; the dongle is programmed in its own Hz:
// dongle Hz = RoundHz(hz / CorrFactor), PLLfreq = RoundHz(dongle reply × CorrFactor). The
// frequency field of the reports is unsigned 32-bit both ways.
//
// Threads: only the GUI thread calls TFCD. PLLfreq and LoFrozen are also read by the input
// processing thread, hence Relaxed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Hid.h"
#include "platform/Shared.h"

// What Open looks for in the lower-cased hardware ID: USB vendor 0x04D8, product 0xFB31.
inline constexpr char FcdHardwareIdMatch[] = "vid_04d8&pid_fb31";

inline constexpr char DongleNotFoundText[] = "    Dongle not found";
inline constexpr char QueryNotSupportedText[] =
    "Error, FCD firmware too low, Query command not supported.";
inline constexpr char NotInApplicationModeText[] = "Error, FCD not in application mode.";
// The query got no usable reply (none in time, too short, another command's, device gone).
inline constexpr char QueryNoReplyText[] = "Error, FCD did not answer the Query command.";

// RF filter names by the index the dongle reports (command 153).
inline constexpr char RFFilterNames[11][16] = {"0.15 - 4 MHz",  "4 - 8 MHz",     "8 - 16 MHz",
                                               "16 - 32 MHz",   "32 - 75 MHz",   "75 - 125 MHz",
                                               "125 - 250 MHz", "144 - 146 MHz", "420 - 875 MHz",
                                               "430 - 440 MHz", "875 - 1900 MHz"};
// IF filter names by the index the dongle reports (command 162).
inline constexpr char IFFilterNames[8][16] = {"200 kHz", "300 kHz", "600 kHz", "1536 kHz",
                                              "5 MHz",   "6 MHz",   "7 MHz",   "8 MHz"};

// The table entry, or "unknown (N)" for an index past the table.
std::string RFFilterText(unsigned index);
std::string IFFilterText(unsigned index);

// True when the lower-cased text contains FcdHardwareIdMatch.
bool IsDongleHardwareId(const std::string& hardwareId);

// The range the dongle tunes (Hz, both ends included): 150 kHz to 2.1 GHz.
inline constexpr uint32_t DongleMinHz = 150000;
inline constexpr uint32_t DongleMaxHz = 2100000000;

// x rounded to the nearest whole number, halves away from zero: trunc(x + 0.5) for x >= 0, and
// the mirror of it below 0 (-2.5 gives -3, where trunc(x + 0.5) would give -2).
double RoundHz(double x);

// The value sent for `hz` corrected Hz: RoundHz(hz / corrFactor). False when the factor is not
// a positive number or the value is not an unsigned 32-bit number.
bool ToDongleHz(uint32_t hz, double corrFactor, uint32_t& dongleHz);
// Corrected Hz for `dongleHz` of the dongle's own: RoundHz(dongleHz × corrFactor). False when
// the factor is not a positive number.
bool FromDongleHz(uint32_t dongleHz, double corrFactor, uint64_t& hz);

namespace FcdCommand {
inline constexpr uint8_t Query = 1;
inline constexpr uint8_t SetFrequencyHz = 101;
inline constexpr uint8_t GetFrequencyHz = 102;
inline constexpr uint8_t SetLnaGain = 110;
inline constexpr uint8_t SetMixerGain = 114;
inline constexpr uint8_t SetIfGain = 117;
inline constexpr uint8_t GetLnaGain = 150;
inline constexpr uint8_t GetRfFilter = 153;
inline constexpr uint8_t GetMixerGain = 154;
inline constexpr uint8_t GetIfGain = 157;
inline constexpr uint8_t GetIfFilter = 162;
inline constexpr uint8_t GetBiasTee = 166;
}  // namespace FcdCommand

class TFCD {
  public:
    // Query and get commands wait this long before writing their report.
    static constexpr int CommandWaitMs = 10;
    // A reply that has not come within this time fails its command, so a dongle that stops
    // answering cannot freeze the program.
    static constexpr int ReplyTimeLimitMs = 1000;

    // `hid` and `clock` outlive this object. `playbackOnly` tells whether the program runs
    // without a dongle (no dongle found at start-up); then SetDongleFrequency succeeds at once.
    // Empty means never.
    TFCD(HidLayer& hid, HidClock& clock, std::function<bool()> playbackOnly = {});
    ~TFCD();
    TFCD(const TFCD&) = delete;
    TFCD& operator=(const TFCD&) = delete;

    // Finds the first HID interface whose hardware ID matches and opens it for writing and for
    // reading. Found: IsOpen, the lower-cased hardware ID in StatusText and `text`, true.
    // Otherwise: IsOpen cleared, DongleNotFoundText in `text`, false. Only the first match is
    // tried.
    bool Open(std::string& text);
    // Closes WriteHandle, then ReadHandle; clears IsOpen in every case.
    void Close();
    // Firmware identity into `text` (at most 60 bytes, "FCDAPP ... Brd ..."). Status 0:
    // QueryNotSupportedText; not "FCDAPP": NotInApplicationModeText; no usable reply:
    // QueryNoReplyText. True only when the dongle answered in application mode.
    bool Query(std::string& text);

    // Send the low byte of `value`; the dongle's status. False without I/O when not open.
    bool SetLNAGain(int value);
    bool SetMixerGain(int value);
    bool SetIFGain(int value);  // dB, 0 to 59

    // Programs the dongle with `hz` (corrected Hz) and keeps its confirmation in ReportedHz and,
    // corrected, in PLLfreq, also when the status is 0. A confirmation whose corrected value does
    // not fit PLLfreq fails the command and leaves PLLfreq alone. True at once, without I/O and
    // without touching PLLfreq, in playback-only mode. The range is the caller's to check.
    bool SetDongleFrequency(uint32_t hz);

    // Reads bias tee (166), LNA gain (150), mixer gain (154), IF gain (157), RF filter (153),
    // IF filter (162) into the destinations, then the frequency (102, unsigned) into ReportedHz
    // and, corrected, into PLLfreq (kept, and the read failed, when it does not fit). A command
    // answered with status 0 still delivers its byte; one without a usable reply leaves its
    // destination alone. True only if all seven succeeded; a failure does not stop the sequence.
    bool ReadAll(uint8_t& biasTee, uint8_t& lnaGain, uint8_t& mixerGain, uint8_t& ifGain,
                 uint8_t& rfFilter, uint8_t& ifFilter);

    // --- dongle state
    Relaxed<int32_t> PLLfreq = 0;  // corrected Hz, the dongle's last confirmation
    uint32_t ReportedHz = 0;       // the dongle's own Hz in its last frequency reply (101, 102)
    double CorrFactor = 1.0;       // 1.0: no correction
    Relaxed<bool> LoFrozen = false;
    uint8_t LNAGain = 0;    // 1 high, 0 low
    uint8_t MixerGain = 0;  // non-zero high, 0 low
    uint8_t BiasTee = 0;
    uint8_t IFGain = 0;    // dB, 0 to 59
    uint8_t RFFilter = 0;  // index into RFFilterNames
    uint8_t IFFilter = 0;  // index into IFFilterNames
    char StatusText[256] = {};
    char HardwareId[1024] = {};
    bool IsOpen = false;
    std::unique_ptr<HidHandle> ReadHandle;
    std::unique_ptr<HidHandle> WriteHandle;

  private:
    // One command and its reply; false when no usable reply came. `replyLength` is how many
    // bytes of the 65-byte layout the command takes from the reply.
    bool Exchange(uint8_t code, const uint8_t* parameters, std::size_t parameterCount,
                  std::size_t replyLength, HidReport& reply);
    bool SetByte(uint8_t code, int value);
    bool GetByte(uint8_t code, uint8_t& destination);
    // ReportedHz = dongleHz, PLLfreq = RoundHz(dongleHz × CorrFactor); false (PLLfreq kept)
    // when that does not fit PLLfreq.
    bool StoreCorrected(uint32_t dongleHz);

    // links
    HidLayer& Hid;
    HidClock& Clock;
    std::function<bool()> PlaybackOnly;
};
