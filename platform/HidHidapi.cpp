// The real HID backend: hidapi over Linux hidraw, and the wall clock.
//
// hidraw hands a report of a device without numbered reports over without its report-ID byte
// (64 bytes for the FUNcube Dongle Pro+); the read here puts the 0 back in front, so callers
// always see the 65-byte layout. On writing, hidapi takes byte 0 as the report ID and the kernel
// drops it for such a device, so an output report goes through unchanged.
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Hid.h"

void SystemHidClock::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string makeHidHardwareId(uint16_t vendorId, uint16_t productId, uint16_t release,
                              int interfaceNumber) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&REV_%04X", vendorId, productId,
                          release);
    if (interfaceNumber >= 0 && interfaceNumber <= 0xFF) {
        std::snprintf(text + n, sizeof text - std::size_t(n), "&MI_%02X", interfaceNumber);
    }
    return text;
}

namespace {

class HidapiHandle final : public HidHandle {
  public:
    explicit HidapiHandle(hid_device* device) : device_(device) {}
    ~HidapiHandle() override { hid_close(device_); }
    HidapiHandle(const HidapiHandle&) = delete;
    HidapiHandle& operator=(const HidapiHandle&) = delete;

    bool writeReport(const HidReport& report) override {
        const int written = hid_write(device_, report.data(), report.size());
        // hidraw counts the report-ID byte it dropped; a transport that does not is also done
        // after the 64 report bytes.
        return written == int(HidReportSize) || written == int(HidReportSize - 1);
    }

    HidRead readReport(HidReport& report, int timeoutMs) override {
        const int n = hid_read_timeout(device_, report.data() + 1, HidReportSize - 1,
                                       timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0) return {HidReadStatus::Failed, 0};
        if (n == 0) return {HidReadStatus::TimedOut, 0};
        report[0] = 0;
        return {HidReadStatus::Report, std::size_t(n) + 1};
    }

  private:
    hid_device* device_;
};

}  // namespace

HidapiLayer::HidapiLayer() : initialised_(hid_init() == 0) {}

HidapiLayer::~HidapiLayer() {
    if (initialised_) hid_exit();
}

bool HidapiLayer::listInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    interfaces.clear();
    if (!initialised_) return false;
    // hidapi gives no way to tell "no device" from "no device list"; both read as an empty list.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        if (info->path == nullptr) continue;
        interfaces.push_back({makeHidHardwareId(info->vendor_id, info->product_id,
                                                info->release_number, info->interface_number),
                              info->path});
    }
    hid_free_enumeration(list);
    return true;
}

// hidapi always opens read-write; the access only says which way the caller will use the handle.
std::unique_ptr<HidHandle> HidapiLayer::openPath(const std::string& path, HidAccess /*access*/) {
    if (!initialised_ || path.empty()) return nullptr;
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    return std::make_unique<HidapiHandle>(device);
}
