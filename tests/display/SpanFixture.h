// A spectrum-window model on an emulated dongle, with a main window that records what the
// model asks of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "platform/Hid.h"

// Programs the dongle for real (through the emulator) and records the rest.
class RecordingHost final : public TTuningHost {
  public:
    explicit RecordingHost(TFCD& fcd) : fcd_(fcd) {}
    void TuningChanged() override { ++tuningChanges; }
    void RetuneDongle(int32_t hz) override { retunes.push_back(hz); }
    bool SetDongleFrequencyOrQuit(int32_t hz, const char* failureText) override {
        failureTexts.push_back(failureText);
        return fcd_.SetDongleFrequency(static_cast<uint32_t>(hz));
    }

    int tuningChanges = 0;
    std::vector<int32_t> retunes;
    std::vector<std::string> failureTexts;

  private:
    TFCD& fcd_;
};

inline uint32_t ReportLe32(const HidReport& r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
           uint32_t(r[at + 3]) << 24;
}

class SpanFixture : public ::testing::Test {
  protected:
    static constexpr int32_t Dongle = 7052000;  // view 6956000 ... 7148000 at zoom 1
    static constexpr int PlotWidth = 835;
    static constexpr int PlotHeight = 351;

    void SetUp() override {
        std::string text;
        ASSERT_TRUE(fcd.Open(text));
        ASSERT_TRUE(fcd.SetDongleFrequency(Dongle));
        span.SetSpanAround(fcd.PLLfreq);
        span.PlotResized(PlotWidth, PlotHeight);
        sdr.Mode = ModeUSB;
        sdr.TunedFreq = 7100000.0;
        span.UpdatePassbandDisplay();
        emu.resetObservation();
    }

    // Frequencies sent with the set-frequency command since the last resetObservation.
    std::vector<uint32_t> SentFrequencies() const {
        std::vector<uint32_t> sent;
        for (const auto& w : emu.written()) {
            if (w.report[1] == FcdCommand::SetFrequencyHz) sent.push_back(ReportLe32(w.report, 2));
        }
        return sent;
    }

    // Thumb position of an absolute frequency in the current view.
    double PosOf(double hz) const { return (hz - sw.ViewLeftFreq) / (2.0 * sw.HalfSpan); }

    HidEmulator emu;
    TSDR sdr;
    TSWState sw{sdr};
    TFCD fcd{emu, emu.clock(), [this] { return host.PlaybackOnly; }};
    RecordingHost host{fcd};
    TSpanModel span{sw, sdr, fcd, host};
};
