// The main window's logic with the spectrum window's model on an emulated dongle, and a message
// sink that records what would have been shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainState.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "platform/Hid.h"
#include "tests/support/MessageRecorder.h"

class AppFixture : public ::testing::Test {
  protected:
    static constexpr int PlotWidth = 835;
    static constexpr int PlotHeight = 351;

    void SetUp() override {
        main.AttachSpectrumWindow(&span);
        std::string text;
        ASSERT_TRUE(fcd.Open(text));
        span.PlotResized(PlotWidth, PlotHeight);
        sdr.Mode = ModeAM;
    }

    // Puts the dongle at `dongle` as the start-up leaves it: programmed, the span around it and
    // every remembered zoom frequency equal to it; then forgets what was sent.
    void StartAt(int32_t dongle, double tuned) {
        ASSERT_TRUE(fcd.SetDongleFrequency(static_cast<uint32_t>(dongle)));
        span.SetSpanAround(fcd.PLLfreq);
        sdr.ZoomLO.fill(fcd.PLLfreq);
        sdr.TunedFreq = tuned;
        main.PrevTunedFreq = tuned;
        span.UpdatePassbandDisplay();
        main.DongleReadbackPending = false;
        main.PllDisplayDirty = false;
        emu.resetObservation();
        sink.Clear();
    }

    // The tuning contract of a wheel step, the digits or the arrow keys.
    void Step(double newTuned) {
        main.PrevTunedFreq = sdr.TunedFreq;
        sdr.TunedFreq = newTuned;
        main.EcssHold = TMainState::ManualEcssHold;
        main.TuningChanged();
    }

    static uint32_t Le32(const HidReport& r, std::size_t at) {
        return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
               uint32_t(r[at + 3]) << 24;
    }
    std::vector<uint32_t> SentFrequencies() const {
        std::vector<uint32_t> sent;
        for (const auto& w : emu.written()) {
            if (w.report[1] == FcdCommand::SetFrequencyHz) sent.push_back(Le32(w.report, 2));
        }
        return sent;
    }
    std::vector<int> SentCodes() const {
        std::vector<int> codes;
        for (const auto& w : emu.written()) codes.push_back(w.report[1]);
        return codes;
    }

    testsupport::MessageRecorder sink;
    HidEmulator emu;
    TSDR sdr;
    TSWState sw{sdr};
    TFCD fcd{emu, emu.clock(), [this] { return main.PlaybackOnly; }};
    TMainState main{sdr, fcd};
    TSpanModel span{sw, sdr, fcd, main};
};
