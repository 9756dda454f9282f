// The HID layer: the little the dongle link needs of the machine's HID devices.
//
// It lists the present HID interfaces (a hardware-ID text and a device path each), opens a path
// for reading or for writing, writes one 65-byte output report and reads one 65-byte input report
// with a time limit. Reports always travel in the 65-byte layout: byte 0 is the report ID (0 for a
// device without numbered reports, like the FUNcube Dongle Pro+), bytes 1 to 64 the report itself.
// A backend that talks to a transport without the report-ID byte adds or strips it, so callers
// never see the difference.
//
// Two backends, chosen in code: HidapiLayer (hidapi over Linux hidraw) for the real device and
// HidEmulator, an in-process FUNcube Dongle Pro+ with fault injection, for tests and for
// `trevix-fcd --emulate`. Waits go through a HidClock so the emulator runs on virtual time.
//
// Threads: a layer, its handles and its clock are used by one thread at a time (the GUI thread in
// the program). A layer must outlive every handle it opened.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::size_t HidReportSize = 65;  // report ID + 64 report bytes
using HidReport = std::array<uint8_t, HidReportSize>;

// One present HID interface as the enumeration found it.
struct HidInterfaceInfo {
    std::string hardwareId;  // e.g. "HID\VID_04D8&PID_FB31&REV_0100&MI_02"
    std::string path;        // what openPath takes, e.g. "/dev/hidraw3"
};

enum class HidAccess { Read, Write };

enum class HidReadStatus {
    Report,    // a report arrived; HidRead::length bytes of it are valid
    TimedOut,  // nothing arrived within the time limit
    Failed,    // the device is gone or the read failed
};

struct HidRead {
    HidReadStatus status = HidReadStatus::Failed;
    std::size_t length = 0;  // valid bytes in the 65-byte layout, report-ID byte included
};

// An open HID interface. Closing is destruction.
class HidHandle {
  public:
    virtual ~HidHandle() = default;
    // Writes one output report, report ID in byte 0. True when the whole report went out.
    virtual bool writeReport(const HidReport& report) = 0;
    // Reads one input report into `report`. timeoutMs 0 only takes a report already waiting;
    // a positive value waits at most that many milliseconds; there is no endless wait (the real
    // backend takes a negative value as 0). Bytes past the valid length are left as they were,
    // so callers clear the buffer first.
    virtual HidRead readReport(HidReport& report, int timeoutMs) = 0;
};

class HidLayer {
  public:
    virtual ~HidLayer() = default;
    // Fills `interfaces` with the present HID interfaces. False when the device list itself is
    // unavailable; an empty list with true means no HID device is present.
    virtual bool listInterfaces(std::vector<HidInterfaceInfo>& interfaces) = 0;
    // Opens a path for one direction. Null when it cannot be opened (gone, no permission).
    virtual std::unique_ptr<HidHandle> openPath(const std::string& path, HidAccess access) = 0;
};

// Waits between HID exchanges.
class HidClock {
  public:
    virtual ~HidClock() = default;
    virtual void sleepMs(int ms) = 0;
};

// Wall-clock waits (std::this_thread::sleep_for).
class SystemHidClock final : public HidClock {
  public:
    void sleepMs(int ms) override;
};

// Virtual time: a wait adds to the elapsed time and returns at once.
class VirtualHidClock final : public HidClock {
  public:
    void sleepMs(int ms) override;
    void advanceMs(int64_t ms) { elapsedMs_ += ms; }
    int64_t elapsedMs() const { return elapsedMs_; }

  private:
    int64_t elapsedMs_ = 0;
};

// The hardware-ID text of a HID interface, formed the way Windows forms it for a HID device
// ("HID\VID_04D8&PID_FB31&REV_0100", then "&MI_02" for an interface of a composite USB device,
// hex in capitals), so a lower-cased search for "vid_04d8&pid_fb31" finds the dongle.
// interfaceNumber < 0 means the device is not an interface of a composite USB device.
std::string makeHidHardwareId(uint16_t vendorId, uint16_t productId, uint16_t release,
                              int interfaceNumber);

// hidapi's hidraw backend. One instance per program: it initialises hidapi on construction and
// releases it on destruction.
class HidapiLayer final : public HidLayer {
  public:
    HidapiLayer();
    ~HidapiLayer() override;
    HidapiLayer(const HidapiLayer&) = delete;
    HidapiLayer& operator=(const HidapiLayer&) = delete;

    bool listInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    std::unique_ptr<HidHandle> openPath(const std::string& path, HidAccess access) override;

  private:
    bool initialised_ = false;
};

// What the emulated dongle does to one command instead of answering it normally.
enum class HidFault {
    None,
    StatusZero,  // answers with status 0 and does not carry the command out
    NoReply,     // never answers
    LateReply,   // answers only after the reader has given up (the reply waits for the next read)
    ShortRead,   // answers with only shortReadLength() bytes
    WrongEcho,   // echoes another command code
    DeviceGone,  // the dongle is unplugged as the command arrives
};

// An in-process FUNcube Dongle Pro+ on the HID layer.
//
// Command set (output byte 1), parameters little-endian from byte 2: 1 query, 101 set frequency
// (uint32 Hz), 102 get frequency, 110 / 114 set LNA / mixer gain (1 byte, non-zero = high),
// 117 set IF gain (1 byte, dB 0 to 59; above that the command fails), 150 / 153 / 154 / 157 /
// 162 / 166 get LNA gain, RF filter, mixer gain, IF gain, IF filter, bias tee. Reply: byte 0
// report ID 0, byte 1 the command code, byte 2 status (1 done, 0 failed), data from byte 3.
// An unknown code is answered with status 0. The RF filter follows the frequency (rfFilterFor).
//
// Waits are virtual: a read that gets no reply adds its whole time limit to clock().
class HidEmulator final : public HidLayer {
  public:
    struct State {
        uint32_t frequencyHz = 145920000;
        uint8_t lnaGain = 1;
        uint8_t mixerGain = 0;
        uint8_t ifGain = 15;
        uint8_t biasTee = 0;
        uint8_t ifFilter = 0;
        std::optional<uint8_t> rfFilterOverride;  // reported instead of rfFilterFor(frequency)
    };

    // One report written to the dongle, with the virtual time it was written at.
    struct Written {
        HidReport report{};
        int64_t atMs = 0;
    };

    static constexpr int Always = -1;

    HidEmulator();

    bool listInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    std::unique_ptr<HidHandle> openPath(const std::string& path, HidAccess access) override;

    // RF filter index for a frequency, by the dongle's filter bands: 0 below 4 MHz, 1 to 8, 2 to
    // 16, 3 to 32, 4 to 75, 5 to 125, 6 to 420 (the 250 to 420 MHz gap included), 7 for 144 to
    // 146, 8 to 875, 9 for 430 to 440, 10 from 875 MHz up. Lower edges belong to the band above.
    static uint8_t rfFilterFor(uint32_t frequencyHz);

    // --- set-up
    State& state() { return state_; }
    // The emulated dongle (present by default) and other HID devices next to it.
    // Unplugging (false) kills every open handle for good, even if the dongle comes back.
    void setPresent(bool present);
    bool present() const { return present_; }
    void setHardwareId(std::string hardwareId) { hardwareId_ = std::move(hardwareId); }
    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    void addOtherInterface(HidInterfaceInfo info) { others_.push_back(std::move(info)); }
    void setListFails(bool fails) { listFails_ = fails; }
    void setOpenFails(HidAccess access, bool fails);
    // Firmware text of the query reply (at most 61 bytes fit the reply).
    void setQueryText(std::string text) { queryText_ = std::move(text); }
    // The frequency the dongle confirms is the one asked for plus this many Hz.
    void setConfirmOffsetHz(int32_t offsetHz) { confirmOffsetHz_ = offsetHz; }
    // Makes the next `count` commands with this code (or all, with Always) meet `fault`.
    void injectFault(uint8_t code, HidFault fault, int count = Always);
    void clearFaults() { faults_.clear(); }
    void setShortReadLength(std::size_t bytes) { shortReadLength_ = bytes; }
    std::size_t shortReadLength() const { return shortReadLength_; }

    // What the dongle's radio is doing, for a simulated sound card on another thread: the
    // frequency it is tuned to and its gains, as of the last command carried out (a change made
    // through state() shows after the next command). One atomic snapshot; any thread.
    struct Live {
        uint32_t frequencyHz = 0;
        uint8_t lnaGain = 0, mixerGain = 0, ifGain = 0;
    };
    Live live() const;

    // --- observation
    VirtualHidClock& clock() { return clock_; }
    const std::vector<Written>& written() const { return written_; }
    // Every write and read attempted on a handle, polls included.
    int ioCount() const { return ioCount_; }
    // Time limit of the last read that waited for a reply (negative: the reader would wait
    // for ever).
    int lastReadTimeoutMs() const { return lastReadTimeoutMs_; }
    int openHandles() const { return openHandles_; }
    void resetObservation();

  private:
    class Handle;
    friend class Handle;

    bool write(const HidReport& report);
    HidRead read(HidReport& report, int timeoutMs);
    HidFault takeFault(uint8_t code);
    HidReport answer(const HidReport& command);

    // parameters
    std::string hardwareId_ = "HID\\VID_04D8&PID_FB31&REV_0100&MI_02";
    std::string path_ = "emulator:funcube-dongle-pro-plus";
    std::vector<HidInterfaceInfo> others_;
    bool present_ = true;
    bool listFails_ = false;
    bool openReadFails_ = false;
    bool openWriteFails_ = false;
    std::string queryText_ = "FCDAPP 20.03 Brd 1.1 emulated";
    int32_t confirmOffsetHz_ = 0;
    std::size_t shortReadLength_ = 2;
    std::map<uint8_t, std::pair<HidFault, int>> faults_;

    // state
    State state_;
    struct Pending {
        HidReport report{};
        std::size_t length = HidReportSize;
    };
    std::vector<Pending> replies_;  // answers waiting to be read, oldest first
    std::vector<Pending> late_;     // answers that arrive once the current read has given up
    VirtualHidClock clock_;
    std::vector<Written> written_;
    int ioCount_ = 0;
    int lastReadTimeoutMs_ = 0;
    int openHandles_ = 0;
    unsigned plugGeneration_ = 0;  // counts unplugs; a handle lives only in its generation
    // live(): frequency in the low 32 bits, then LNA, mixer and IF gain a byte each.
    std::atomic<uint64_t> live_{0};
    void publishLive();
};
