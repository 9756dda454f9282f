// The parts of the hidapi backend that need no device.
#include <gtest/gtest.h>

#include "platform/Hid.h"

namespace {

struct HardwareIdCase {
    uint16_t vendorId, productId, release;
    int interfaceNumber;
    const char* expected;
};

class HardwareIdText : public ::testing::TestWithParam<HardwareIdCase> {};

TEST_P(HardwareIdText, IsFormedLikeWindows) {
    const HardwareIdCase& c = GetParam();
    EXPECT_EQ(makeHidHardwareId(c.vendorId, c.productId, c.release, c.interfaceNumber), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareIdText,
    ::testing::Values(
        // The dongle's HID interface: capitals, so the match must lower-case it first.
        HardwareIdCase{0x04D8, 0xFB31, 0x0100, 2, "HID\\VID_04D8&PID_FB31&REV_0100&MI_02"},
        // Not an interface of a composite USB device (Bluetooth, I2C): no MI part.
        HardwareIdCase{0x046D, 0xC52B, 0x1211, -1, "HID\\VID_046D&PID_C52B&REV_1211"},
        // Leading zeros kept, the widest values fit.
        HardwareIdCase{0x0001, 0xFFFF, 0xFFFF, 0, "HID\\VID_0001&PID_FFFF&REV_FFFF&MI_00"}));

TEST(HidapiLayer, OpeningAPathThatIsNoDeviceFails) {
    HidapiLayer hid;
    EXPECT_EQ(hid.openPath("/nonexistent/hidraw-trevix", HidAccess::Write), nullptr);
    EXPECT_EQ(hid.openPath("", HidAccess::Read), nullptr);
}

}  // namespace
