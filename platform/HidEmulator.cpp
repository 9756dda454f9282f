// The in-process FUNcube Dongle Pro+ behind the HID layer.
#include <algorithm>
#include <cstring>

#include "platform/Hid.h"

namespace {

// An hour of virtual time stands for a read that would never return.
constexpr int64_t ForeverMs = 3600 * 1000;

// Each byte is widened before its shift, since a promoted int could overflow at 24 bits. Bytes 00
// 90 B2 08 give 0x08B29000, which is 145920000.
uint32_t readLe32(const HidReport& report, std::size_t at) {
    return uint32_t(report[at]) | uint32_t(report[at + 1]) << 8 | uint32_t(report[at + 2]) << 16 |
           uint32_t(report[at + 3]) << 24;
}

void writeLe32(HidReport& report, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) report[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

void VirtualHidClock::sleepMs(int ms) {
    if (ms > 0) elapsedMs_ += ms;
}

// Handles keep no queue of their own: a command sent through a write handle is answered through a
// read handle, by way of the emulator they share. The emulator must outlive them, as even the
// destructor touches it.
class HidEmulator::Handle final : public HidHandle {
  public:
    Handle(HidEmulator& owner, HidAccess access)
        : owner_(owner), access_(access), generation_(owner.plugGeneration_) {
        ++owner_.openHandles_;
    }
    ~Handle() override { --owner_.openHandles_; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool writeReport(const HidReport& report) override {
        if (!alive() || access_ != HidAccess::Write) {
            // The emulator's write and read count themselves, so a call refused here has to be
            // counted here to appear in ioCount().
            ++owner_.ioCount_;
            return false;
        }
        return owner_.write(report);
    }

    HidRead readReport(HidReport& report, int timeoutMs) override {
        if (!alive() || access_ != HidAccess::Read) {
            ++owner_.ioCount_;
            return {HidReadStatus::Failed, 0};
        }
        return owner_.read(report, timeoutMs);
    }

  private:
    // Presence alone is not enough: a handle opened in generation 0 stays dead after an unplug and
    // replug, because the generation is then 1.
    bool alive() const { return owner_.present_ && generation_ == owner_.plugGeneration_; }

    HidEmulator& owner_;
    HidAccess access_;
    unsigned generation_;
};

// Publishes the starting state, so live() shows 145920000 Hz and the default gains before any
// command arrives.
HidEmulator::HidEmulator() { publishLive(); }

void HidEmulator::publishLive() {
    // Everything goes into one 64-bit store, so a reader on another thread can't see a new
    // frequency with old gains. The gains are widened first, as shifting an int by 32 or more is
    // undefined.
    const uint64_t packed = uint64_t(state_.frequencyHz) | uint64_t(state_.lnaGain) << 32 |
                            uint64_t(state_.mixerGain) << 40 | uint64_t(state_.ifGain) << 48;
    live_.store(packed, std::memory_order_release);
}

HidEmulator::Live HidEmulator::live() const {
    const uint64_t packed = live_.load(std::memory_order_acquire);
    Live l;
    l.frequencyHz = uint32_t(packed);
    l.lnaGain = uint8_t(packed >> 32);
    l.mixerGain = uint8_t(packed >> 40);
    l.ifGain = uint8_t(packed >> 48);
    return l;
}

void HidEmulator::setPresent(bool present) {
    // Only the change from present to absent counts as an unplug; repeating false leaves the
    // generation alone. Waiting answers are dropped so that a handle opened after replugging does
    // not read them, while state_ and the injected faults survive.
    if (present_ && !present) {
        ++plugGeneration_;
        replies_.clear();
        late_.clear();
    }
    present_ = present;
}

void HidEmulator::setOpenFails(HidAccess access, bool fails) {
    (access == HidAccess::Read ? openReadFails_ : openWriteFails_) = fails;
}

void HidEmulator::injectFault(uint8_t code, HidFault fault, int count) {
    // A count of 0 is never stored, since takeFault would decrement it to -1, which equals Always.
    if (fault == HidFault::None || count == 0) {
        faults_.erase(code);
        return;
    }
    faults_[code] = {fault, count};
}

void HidEmulator::resetObservation() {
    written_.clear();
    ioCount_ = 0;
    lastReadTimeoutMs_ = 0;
}

bool HidEmulator::listInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    // Cleared before the failure check, so a failed listing leaves no old entries behind.
    interfaces.clear();
    if (listFails_) return false;
    interfaces = others_;
    if (present_) interfaces.push_back({hardwareId_, path_});
    return true;
}

std::unique_ptr<HidHandle> HidEmulator::openPath(const std::string& path, HidAccess access) {
    if (!present_ || path != path_) return nullptr;
    if (access == HidAccess::Read ? openReadFails_ : openWriteFails_) return nullptr;
    return std::make_unique<Handle>(*this, access);
}

// The order of the tests matters: the narrow bands must come before the wide ones around them. 145
// MHz returns 7 before the test against 420 MHz could give 6, and 435 MHz returns 9 before the one
// against 875 MHz could give 8. 425 MHz misses the narrow band and gets 8.
uint8_t HidEmulator::rfFilterFor(uint32_t frequencyHz) {
    const uint32_t f = frequencyHz;
    if (f < 4000000) return 0;
    if (f < 8000000) return 1;
    if (f < 16000000) return 2;
    if (f < 32000000) return 3;
    if (f < 75000000) return 4;
    if (f < 125000000) return 5;
    if (f >= 144000000 && f < 146000000) return 7;
    if (f < 420000000) return 6;
    if (f >= 430000000 && f < 440000000) return 9;
    if (f < 875000000) return 8;
    return 10;
}

// Looking a fault up uses it up: with a count of 2, the first call leaves 1 and the second removes
// the entry. The fault is copied out first, because erasing invalidates both the iterator and the
// reference.
HidFault HidEmulator::takeFault(uint8_t code) {
    auto it = faults_.find(code);
    if (it == faults_.end()) return HidFault::None;
    const HidFault fault = it->second.first;
    int& left = it->second.second;
    if (left != Always && --left == 0) faults_.erase(it);
    return fault;
}

// The reply to a command carried out normally.
HidReport HidEmulator::answer(const HidReport& command) {
    HidReport reply{};
    const uint8_t code = command[1];
    reply[1] = code;
    // Success is assumed; the branches that refuse a command set the status back to 0.
    reply[2] = 1;
    switch (code) {
        case 1: {
            // Bytes 3 .. 63 hold the text; byte 64 stays 0 so the text always ends.
            const std::size_t n = std::min<std::size_t>(queryText_.size(), HidReportSize - 4);
            std::memcpy(reply.data() + 3, queryText_.data(), n);
            break;
        }
        case 101:
            // The offset is added modulo 2^32, so a negative one works: 145920000 with -1000 gives
            // 145919000. The shifted value is what gets stored, so later frequency and RF filter
            // queries follow it too.
            state_.frequencyHz = readLe32(command, 2) + uint32_t(confirmOffsetHz_);
            writeLe32(reply, 3, state_.frequencyHz);
            break;
        case 102:
            writeLe32(reply, 3, state_.frequencyHz);
            break;
        case 110:
            state_.lnaGain = command[2] != 0 ? 1 : 0;
            break;
        case 114:
            state_.mixerGain = command[2] != 0 ? 1 : 0;
            break;
        case 117:
            if (command[2] > 59) {
                reply[2] = 0;
            } else {
                state_.ifGain = command[2];
            }
            break;
        case 150:
            reply[3] = state_.lnaGain;
            break;
        case 153:
            // An override of 0 still counts as set; only an empty optional falls back to the band
            // table.
            reply[3] = state_.rfFilterOverride.value_or(rfFilterFor(state_.frequencyHz));
            break;
        case 154:
            reply[3] = state_.mixerGain;
            break;
        case 157:
            reply[3] = state_.ifGain;
            break;
        case 162:
            reply[3] = state_.ifFilter;
            break;
        case 166:
            reply[3] = state_.biasTee;
            break;
        default:
            reply[2] = 0;
            break;
    }
    return reply;
}

bool HidEmulator::write(const HidReport& report) {
    ++ioCount_;
    // Logged before the fault is looked up, so commands that are refused or never answered show up
    // in written() as well.
    written_.push_back({report, clock_.elapsedMs()});
    const uint8_t code = report[1];
    Pending pending;
    switch (takeFault(code)) {
        case HidFault::None:
            pending.report = answer(report);
            break;
        case HidFault::StatusZero: {
            // Refused: nothing changes; a set-frequency reply still carries the frequency the
            // dongle stays on, and a get reply its value.
            const bool isSet = code == 101 || code == 110 || code == 114 || code == 117;
            HidReport asked = report;
            // Asking for the frequency instead of setting it lets answer() fill in the current
            // value without retuning. The other set commands get an empty report, because answer()
            // would carry them out.
            if (code == 101) asked[1] = 102;
            pending.report = isSet && code != 101 ? HidReport{} : answer(asked);
            pending.report[1] = code;
            pending.report[2] = 0;
            break;
        }
        case HidFault::NoReply:
            // The write counts as successful, but the command is not carried out and the state
            // stays as it was.
            return true;
        case HidFault::LateReply:
            // The command takes effect now; only its reply is held back, until a read has timed
            // out.
            late_.push_back({answer(report), HidReportSize});
            publishLive();
            return true;
        case HidFault::ShortRead:
            pending.report = answer(report);
            // The command is carried out in full and only the reply is cut. With the default
            // length of 2, the reader gets the report ID and the command code but no status.
            pending.length = std::min(shortReadLength_, HidReportSize);
            break;
        case HidFault::WrongEcho:
            pending.report = answer(report);
            pending.report[1] = uint8_t(code + 1);
            break;
        case HidFault::DeviceGone:
            setPresent(false);
            return false;
    }
    // Comes after answer(), so the snapshot already includes this command's changes.
    publishLive();
    replies_.push_back(pending);
    return true;
}

HidRead HidEmulator::read(HidReport& report, int timeoutMs) {
    ++ioCount_;
    // A waiting reply is handed over whatever the time limit, and no virtual time passes.
    if (!replies_.empty()) {
        const Pending pending = replies_.front();
        replies_.erase(replies_.begin());
        std::copy_n(pending.report.begin(), pending.length, report.begin());
        return {HidReadStatus::Report, pending.length};
    }
    // A poll ends here, before late answers are moved up, so polling alone never brings one in. It
    // also leaves the clock and the recorded time limit untouched.
    if (timeoutMs == 0) return {HidReadStatus::TimedOut, 0};
    lastReadTimeoutMs_ = timeoutMs;
    clock_.advanceMs(timeoutMs < 0 ? ForeverMs : timeoutMs);
    // A late answer comes in just after the reader gave up.
    replies_.insert(replies_.end(), late_.begin(), late_.end());
    late_.clear();
    return {HidReadStatus::TimedOut, 0};
}
