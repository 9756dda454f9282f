/*
 * Runs one dongle command from the command line and turns its outcome into an exit status.
 * RunFcdTool checks the whole command line first, so a usage error ends the run before any device
 * is touched. It then picks the real or the emulated backend, opens one TFCD on it and dispatches
 * on the command word; list is answered before the open. Commands that change the dongle write
 * first, then read its state back through readAll into the fields of that same TFCD, and print
 * what they got before judging it. Results go to out and complaints to err.
 */
#include "tools/trevix-fcd/FcdTool.h"

#include <charconv>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "dongle/Fcdstuff.h"
#include "platform/ProgramFolder.h"
#include "tools/options/ToolOptions.h"

namespace {

// A null second member marks an option that takes no value. RunFcdTool matches the names as text,
// so a renamed option must be renamed there too.
constexpr TToolOption Options[] = {
    {"emulate", nullptr, "use the built-in emulated dongle instead of the USB device"},
    {"corr", "FACTOR", "frequency correction factor (default 1.0, between 0.9 and 1.1)"},
    {"help", nullptr, "this text", 'h'},
};

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The calibration accepts correction factors strictly inside this range.
constexpr double MinCorrFactor = 0.9;
// The help text and the --corr error message spell these limits out as 0.9 and 1.1, so the three
// change together.
constexpr double MaxCorrFactor = 1.1;

const std::string UsageText =
    std::string(
        "usage: trevix-fcd [--emulate] COMMAND [--corr FACTOR]\n"
        "commands:\n"
        "  list            FUNcube Dongle Pro+ HID interfaces present (hardware ID, path)\n"
        "  query           firmware identity\n"
        "  readall         every field the dongle reports, with the filter names\n"
        "  get-freq        dongle frequency in Hz\n"
        "  set-freq HZ     tune the dongle, 150000 to 2100000000 Hz, then read it back\n"
        "  lna 0|1         LNA gain low or high, then read it back\n"
        "  mixer 0|1       mixer gain low or high, then read it back\n"
        "  ifgain DB       IF gain, 0 to 59 dB, then read it back\n"
        "options:\n") +
    ToolOptionsHelp(Options);

// Accepts the text only when all of it is one number in T's range. "12x" stops short of the end, a
// leading space or plus sign is refused, and so is a minus sign for an unsigned T. For uint32_t,
// 4294967296 fails as out of range, so callers need no overflow check of their own.
template <class T>
bool parseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Eleven significant digits, without trailing zeros: 1.0 prints as "1" and 1.0000025 in full,
// where the stream's default of six digits would round it to "1".
std::string corrText(double corrFactor) {
    std::ostringstream s;
    s << std::setprecision(11) << corrFactor;
    return s.str();
}

// As the main window does it: the dongle fields of TFCD are the destinations.
bool readAll(TFCD& fcd) {
    return fcd.ReadAll(fcd.BiasTee, fcd.LNAGain, fcd.MixerGain, fcd.IFGain, fcd.RFFilter,
                       fcd.IFFilter);
}

const char* highLow(uint8_t gain) { return gain != 0 ? "high" : "low"; }

// The frequency of the dongle's last frequency reply in corrected Hz, unsigned as the dongle
// sends it (PLLfreq is signed and keeps its value when a reply does not fit it).
std::string reportedText(const TFCD& fcd) {
    uint64_t hz = 0;
    // A frequency that cannot be converted shows as "?", so the line is still printed.
    if (!FromDongleHz(fcd.ReportedHz, fcd.CorrFactor, hz)) return "?";
    return std::to_string(hz) + " Hz";
}

// What a failed read-back was: the frequency a receiver cannot hold, or any failed command.
void explainReadFailure(const TFCD& fcd, const char* what, std::ostream& err) {
    // Converts into 64 bits so that a frequency above the int32_t limit can be recognised:
    // 2147483648 Hz gets the specific message, 2147483647 Hz the general one.
    uint64_t hz = 0;
    if (FromDongleHz(fcd.ReportedHz, fcd.CorrFactor, hz) &&
        hz > uint64_t(std::numeric_limits<int32_t>::max())) {
        err << "trevix-fcd: the dongle reports " << hz
            << " Hz, more than the receiver can hold (2147483647 Hz)\n";
        return;
    }
    err << "trevix-fcd: " << what << " failed\n";
}

void printField(std::ostream& out, const char* name, const std::string& value) {
    // The names are padded to 11 columns. The longest in use, CorrFactor, has 10 letters, which
    // leaves one space before the value.
    out << std::left << std::setw(11) << name << value << '\n';
}

void printAll(std::ostream& out, const TFCD& fcd) {
    printField(out, "PLLfreq", reportedText(fcd));
    printField(out, "BiasTee", std::to_string(fcd.BiasTee));
    printField(out, "LNAGain", std::to_string(fcd.LNAGain) + " (" + highLow(fcd.LNAGain) + ")");
    printField(out, "MixerGain",
               std::to_string(fcd.MixerGain) + " (" + highLow(fcd.MixerGain) + ")");
    printField(out, "IFGain", std::to_string(fcd.IFGain) + " dB");
    printField(out, "RFFilter",
               std::to_string(fcd.RFFilter) + " (" + RFFilterText(fcd.RFFilter) + ")");
    printField(out, "IFFilter",
               std::to_string(fcd.IFFilter) + " (" + IFFilterText(fcd.IFFilter) + ")");
}

int listDongles(HidLayer& hid, std::ostream& out, std::ostream& err) {
    std::vector<HidInterfaceInfo> interfaces;
    // A failed listing and a listing without a dongle both end in ExitFailed, but with different
    // messages.
    if (!hid.listInterfaces(interfaces)) {
        err << "trevix-fcd: the list of HID devices is not available\n";
        return ExitFailed;
    }
    int found = 0;
    for (const HidInterfaceInfo& info : interfaces) {
        if (!IsDongleHardwareId(info.hardwareId)) continue;
        out << info.hardwareId << "  " << info.path << '\n';
        ++found;
    }
    if (found == 0) {
        err << DongleNotFoundText << '\n';
        return ExitFailed;
    }
    return ExitDone;
}

// After a failed Open: when the dongle is listed, the cause is almost always the permission on
// its hidraw node.
void explainNotFound(HidLayer& hid, std::ostream& err) {
    std::vector<HidInterfaceInfo> interfaces;
    // Says nothing when the listing fails or holds no dongle, as the caller has already printed
    // the error from Open.
    if (!hid.listInterfaces(interfaces)) return;
    for (const HidInterfaceInfo& info : interfaces) {
        if (!IsDongleHardwareId(info.hardwareId)) continue;
        // The rule of this installation, or the one in the source tree.
        const std::string data = ProgramDataFolder();
        // The file name is joined straight onto the folder, so a non-empty folder has to end in a
        // separator, as the fallback does.
        const std::string rule =
            (data.empty() ? std::string("packaging/") : data) + "70-funcube-dongle-pro-plus.rules";
        err << "trevix-fcd: " << info.path
            << " is the dongle but cannot be opened; install the udev rule (sudo install -m 644 "
            << rule
            << " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm "
               "trigger) and plug the dongle in again\n";
        // One explanation is enough, even when several interfaces of the dongle are listed.
        return;
    }
}

// Sets one gain, reads the state back and checks the dongle took it.
int setGain(TFCD& fcd, const char* name, bool (TFCD::*set)(int), int value, bool highLowValue,
            uint8_t TFCD::*field, std::ostream& out, std::ostream& err) {
    // The read-back follows even a refused set, so the printed line comes from the fields after
    // the attempt. The setter and the field passed in must belong to the same gain.
    const bool setOk = (fcd.*set)(value);
    const bool readOk = readAll(fcd);
    const uint8_t readBack = fcd.*field;
    std::string shown = std::to_string(readBack);
    shown += highLowValue ? std::string(" (") + highLow(readBack) + ")" : std::string(" dB");
    printField(out, name, shown);
    if (!setOk) {
        err << "trevix-fcd: the dongle refused " << name << " = " << value << '\n';
        return ExitFailed;
    }
    if (!readOk) {
        err << "trevix-fcd: reading the dongle state back failed\n";
        return ExitFailed;
    }
    // A high/low gain is compared as on or off, so any non-zero read-back matches a requested 1.
    // The IF gain must match exactly: 20 requested and 19 read back is a failure.
    const bool same = highLowValue ? (readBack != 0) == (value != 0) : readBack == value;
    if (!same) {
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        err << "trevix-fcd: " << name << " reads back as " << int(readBack) << ", not " << value
            << '\n';
        return ExitFailed;
    }
    return ExitDone;
}

}  // namespace

// The span refers to the constant table above, which lives as long as the program.
std::span<const TToolOption> FcdToolOptions() { return Options; }

int RunFcdTool(const std::vector<std::string>& args, const FcdToolBackends& backends,
               std::ostream& out, std::ostream& err) {
    bool emulate = false, help = false;
    double corrFactor = 1.0;
    std::vector<std::string> words;
    std::string error;
    const bool parsed = ParseToolOptions(
        args, Options,
        [&](const TToolOption& option, const std::string& value) {
            const std::string name = option.Name;
            if (name == "emulate") {
                emulate = true;
            } else if (name == "corr") {
                // The range test is written as a negated "inside", so a NaN, for which both
                // comparisons are false, is refused as well.
                if (!parseNumber(value, corrFactor) ||
                    !(corrFactor > MinCorrFactor && corrFactor < MaxCorrFactor)) {
                    error = "--corr needs a factor between 0.9 and 1.1";
                    return false;
                }
            } else {
                // Help is what remains after the two names above; a new option needs its own
                // branch, or it would print the help.
                help = true;
            }
            return true;
        },
        words, error);
    if (!parsed) {
        // A missing factor is said as a wrong one always was.
        if (error == "--corr needs a value") error = "--corr needs a factor between 0.9 and 1.1";
        err << "trevix-fcd: " << error << '\n';
        // rfind from position 0 tests for a prefix. This and the comparison above depend on the
        // exact wording of ParseToolOptions' messages.
        if (error.rfind("unknown argument", 0) == 0) err << UsageText;
        return ExitUsage;
    }
    if (help) {
        out << UsageText;
        return ExitDone;
    }
    if (words.empty()) {
        err << UsageText;
        return ExitUsage;
    }
    // The count includes the command word itself: "lna 1" is two words, "list" is one. A count of
    // 2 also marks the command as known, so a new command with an argument is added to the first
    // list only.
    const std::string& command = words[0];
    const std::size_t wantedArgs =
        command == "set-freq" || command == "lna" || command == "mixer" || command == "ifgain" ? 2
                                                                                               : 1;
    const bool known = command == "list" || command == "query" || command == "readall" ||
                       command == "get-freq" || wantedArgs == 2;
    if (!known || words.size() != wantedArgs) {
        err << (known ? "trevix-fcd: wrong number of arguments for " + command + "\n"
                      : "trevix-fcd: unknown command " + command + "\n")
            << UsageText;
        return ExitUsage;
    }

    uint32_t hz = 0;
    int value = 0;
    if (command == "set-freq" && !parseNumber(words[1], hz)) {
        err << "trevix-fcd: HZ must be a whole number of Hz\n";
        return ExitUsage;
    }
    if (command == "set-freq" && (hz < DongleMinHz || hz > DongleMaxHz)) {
        err << "trevix-fcd: " << hz << " Hz is outside the dongle's range, " << DongleMinHz
            << " to " << DongleMaxHz << " Hz\n";
        return ExitUsage;
    }
    if ((command == "lna" || command == "mixer") &&
        !(parseNumber(words[1], value) && (value == 0 || value == 1))) {
        err << "trevix-fcd: " << command << " takes 0 (low) or 1 (high)\n";
        return ExitUsage;
    }
    if (command == "ifgain" && !(parseNumber(words[1], value) && value >= 0 && value <= 59)) {
        err << "trevix-fcd: ifgain takes 0 to 59 dB\n";
        return ExitUsage;
    }

    // Layer and clock are chosen as a pair, so the emulator runs on its own clock.
    HidLayer& hid = emulate ? backends.emulator : backends.hid;
    HidClock& clock = emulate ? backends.emulatorClock : backends.clock;
    if (command == "list") return listDongles(hid, out, err);

    TFCD fcd(hid, clock);
    fcd.CorrFactor = corrFactor;
    std::string text;
    // The text receives the dongle's description on success and the error message on failure.
    if (!fcd.Open(text)) {
        err << text << '\n';
        explainNotFound(hid, err);
        return ExitFailed;
    }
    out << "Dongle     " << text << '\n';

    if (command == "query") {
        const bool ok = fcd.Query(text);
        (ok ? out : err) << text << '\n';
        return ok ? ExitDone : ExitFailed;
    }
    if (command == "readall" || command == "get-freq") {
        // Values are printed even when the read failed; the message and the exit status tell that
        // they may be incomplete.
        const bool ok = readAll(fcd);
        if (command == "readall") {
            printAll(out, fcd);
        } else {
            printField(out, "PLLfreq", reportedText(fcd));
        }
        if (!ok) explainReadFailure(fcd, "reading the dongle state", err);
        return ok ? ExitDone : ExitFailed;
    }
    if (command == "set-freq") {
        uint32_t dongleHz = 0;
        const bool convertible = ToDongleHz(hz, corrFactor, dongleHz);
        const bool setOk = fcd.SetDongleFrequency(hz);
        // Taken before readAll, because the full read brings a new frequency reply; the two texts
        // are compared below.
        const std::string confirmed = reportedText(fcd);
        printField(out, "CorrFactor", corrText(corrFactor));
        if (convertible) printField(out, "Programmed", std::to_string(dongleHz) + " Hz (dongle)");
        printField(out, "Confirmed", confirmed);
        const bool readOk = readAll(fcd);
        const std::string readBack = reportedText(fcd);
        printField(out, "ReadBack", readBack);
        // The checks wait until all lines are printed. A failed set is reported ahead of a failed
        // read, and a difference counts only when both succeeded.
        if (!setOk) {
            explainReadFailure(fcd, "setting the frequency", err);
            return ExitFailed;
        }
        if (!readOk) {
            explainReadFailure(fcd, "reading the dongle state back", err);
            return ExitFailed;
        }
        if (readBack != confirmed) {
            err << "trevix-fcd: the frequency reads back as " << readBack << ", not the confirmed "
                << confirmed << '\n';
            return ExitFailed;
        }
        return ExitDone;
    }
    if (command == "lna") {
        return setGain(fcd, "LNAGain", &TFCD::SetLNAGain, value, true, &TFCD::LNAGain, out, err);
    }
    if (command == "mixer") {
        return setGain(fcd, "MixerGain", &TFCD::SetMixerGain, value, true, &TFCD::MixerGain, out,
                       err);
    }
    // Only ifgain is left here, with its value already checked to be 0 to 59.
    return setGain(fcd, "IFGain", &TFCD::SetIFGain, value, false, &TFCD::IFGain, out, err);
}
