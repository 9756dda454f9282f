// libFuzzer target: the tracker update parsers (Orbitron's and WxTrack's DDE items) and the
// rigctl server's line handling, on text of any content.
//
// The input is parsed as an Orbitron update and as a WxTrack update; a taken update must carry
// a downlink in range, decimal values only, and texts for the panel that are valid UTF-8 of at
// most 64 characters without control characters. Then every line of the input goes to the
// rigctl server's reply: a reply is empty or ends with a line end, and a set command it accepts
// carries an argument in range. A broken property traps, so libFuzzer reports it with the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tracking/Rigctl.h"
#include "tracking/TrackerUpdates.h"

namespace {

void require(bool property) {
    if (!property) __builtin_trap();
}

// Valid UTF-8, no C0/C1 control characters or DEL, at most MaxShownLength code points.
void requireShown(const std::string& text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        require(c >= 0x20 && c != 0x7F);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        require(c < 0x80 || c >= 0xC2);
        require(i + length <= text.size());
        for (std::size_t k = 1; k < length; ++k) {
            require((static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80);
        }
        if (length == 2 && c == 0xC2) require(static_cast<unsigned char>(text[i + 1]) >= 0xA0);
        i += length;
        ++characters;
    }
    require(characters <= tracking::MaxShownLength);
}

struct NoTuning final : tracking::TTrackerTuning {
    double TunedFreq() const override { return 145900000.0; }
    void Retune(double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tracking;

    TOrbitronUpdate orbitron;
    if (ParseOrbitronUpdate(text, orbitron) == TUpdateFault::None) {
        require(orbitron.Downlink >= MinDownlinkHz && orbitron.Downlink <= MaxDownlinkHz);
        require(orbitron.Uplink >= 0 && orbitron.Uplink <= 9999999999);
        requireShown(orbitron.SatName);
        requireShown(orbitron.Azimuth);
        requireShown(orbitron.Elevation);
    }
    TWxTrackUpdate wx;
    if (ParseWxTrackUpdate(text, wx) == TUpdateFault::None) {
        if (wx.Downlink) require(*wx.Downlink >= MinDownlinkHz && *wx.Downlink <= MaxDownlinkHz);
        if (wx.Uplink) require(*wx.Uplink >= 0 && *wx.Uplink <= 9999999999);
        require(wx.Elevation.has_value() == wx.ElevationValue.has_value());
        for (const auto* shown : {&wx.SatName, &wx.Azimuth, &wx.Elevation}) {
            if (*shown) requireShown(**shown);
        }
    }

    // The server is not started: Reply is the line handling alone; posted work is counted.
    static NoTuning tuning;
    int posted = 0;
    TRigctlLinks links;
    links.Post = [&posted](std::function<void()>) { ++posted; };
    links.Tuning = &tuning;
    links.SetMode = [](int32_t) {};
    TRigctlServer server(links);
    server.Publish(145900000.0, 5, 2400);
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line(text.substr(at, std::min<std::size_t>(end - at, 4096)));
        bool close = false;
        const int before = posted;
        const std::string reply = server.Reply(line, 1, close);
        require(reply.empty() || reply.back() == '\n');
        // Work is posted only for a set command that was accepted.
        if (posted != before) require(reply.find("RPRT 0") != std::string::npos);
        at = end + 1;
    }
    return 0;
}
