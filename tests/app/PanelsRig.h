// The main window's frequency and mode controls on a bare 726 x 218 black form, over the main
// window's logic and the spectrum window's model on an emulated dongle; the links record what
// the controls ask of the other windows.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/FrequencyEntry.h"
#include "app/MainFreqControls.h"
#include "app/MainModeControls.h"
#include "app/MainState.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "platform/Hid.h"
#include "tests/support/MessageRecorder.h"

// Puts the controls to work without a dongle or the real windows. The constructor brings dongle,
// receiver, span and main state to one common tuning, fills the two link structures with lambdas,
// builds the frequency controls and then the mode controls, and runs one idle pass. Whatever a
// control asks through its links lands in the recording fields for a test to read, while input
// boxes take their replies from `answers`. The models are declared in dependency order, because
// later ones are constructed from earlier ones.
struct PanelsRig {
    static constexpr int FormWidth = 726;
    static constexpr int FormHeight = 218;
    static constexpr int32_t Dongle = 7052000;
    static constexpr double Tuned = 7100000.0;

    PanelsRig() {
        // `span` is built from `main`, so `main` can only learn of it afterwards, here.
        main.AttachSpectrumWindow(&span);
        std::string text;
        fcd.Open(text);
        span.PlotResized(835, 351);
        sdr.Mode = ModeUSB;
        // Has to come before the span and the zoom oscillators, which copy fcd.PLLfreq. The tuned
        // frequency then lies 48 kHz above the dongle's.
        fcd.SetDongleFrequency(Dongle);
        span.SetSpanAround(fcd.PLLfreq);
        sdr.ZoomLO.fill(fcd.PLLfreq);
        sdr.TunedFreq = Tuned;
        main.PrevTunedFreq = Tuned;
        span.UpdatePassbandDisplay();
        main.DongleReadbackPending = false;

        form.setFixedSize(FormWidth, FormHeight);
        form.setAutoFillBackground(true);
        QPalette p = form.palette();
        p.setColor(QPalette::Window, Qt::black);
        form.setPalette(p);

        TMainFreqLinks f{sdr, fcd, main, entry, span};
        f.SetTunedText = [this](const QString& t) { tunedText = t; };
        f.SetPllText = [this](const QString& t) { pllText = t; };
        // `modes` is still null while the frequency controls are being built, so this link must
        // not be called before the constructor has made both.
        f.UpdateLockFlag = [this] { modes->UpdateLockFlagColour(); };
        f.HideIFGain = [this] { ++ifGainHides; };
        f.Zap = [this] { calls.push_back("zap"); };
        f.ReloadSettingsFrom = [this] {
            // Notes KeyBusy as it stands during the call; a test looking afterwards could find it
            // changed.
            calls.push_back(main.KeyBusy ? "reload-from busy" : "reload-from");
        };
        f.SaveSettingsAs = [this] { calls.push_back("save-as"); };
        f.ReloadLastSettings = [this] { calls.push_back("reload-last"); };
        f.SetCalibrationFrequency = [this](const QString& t) {
            calls.push_back("calibration " + t.toStdString());
        };
        f.WheelDirChanged = [this](int32_t dir) {
            calls.push_back("wheel-dir " + std::to_string(dir));
        };
        f.SetWheelStepCaption = [this](const QString& t) { wheelStepCaption = t; };
        f.SetInfoText = [this](const QString& t) { infoText = t; };
        f.InputBox = [this](const std::string& title, const std::string& prompt,
                            std::string& text) { return Answer(title, prompt, text); };
        freq = std::make_unique<TMainFreqControls>(&form, f);

        TMainModeLinks m{sdr, main, sw, span, entry};
        m.SwitchSquelch = [this](bool on) {
            squelch.push_back(on);
            // An optional hook for a test, run after the request is recorded; calling an empty
            // std::function would throw.
            if (OnSquelch) OnSquelch(on);
        };
        // Both groups of controls share one box, so `answers` is used up in the order of asking,
        // whoever asks.
        m.InputBox = f.InputBox;
        m.SetCWPitchCaption = [this](const QString& t) { cwPitchCaption = t; };
        m.SetDeEmphChecked = [this](bool on) { deEmphChecked.push_back(on); };
        modes = std::make_unique<TMainModeControls>(&form, m);
        freq->ApplicationIdle();
    }

    // The scripted answers of the input boxes, in order; an answer of "<cancel>" cancels.
    bool Answer(const std::string& title, const std::string& prompt, std::string& text) {
        // Recorded first, so cancelled and unanswered boxes are listed too, with the text they
        // were opened with. Running out of answers counts as a cancel and leaves `text` alone.
        asked.push_back(title + " | " + prompt + " | " + text);
        if (answers.empty()) return false;
        const std::string a = answers.front();
        answers.erase(answers.begin());
        if (a == "<cancel>") return false;
        text = a;
        return true;
    }

    static uint32_t Le32(const HidReport& r, std::size_t at) {
        // Lowest byte first: E0 9A 6B 00 gives 7052000.
        return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
               uint32_t(r[at + 3]) << 24;
    }
    // Covers everything written since the rig was built, so frequencies sent by the constructor
    // come first.
    std::vector<uint32_t> SentFrequencies() const {
        std::vector<uint32_t> sent;
        for (const auto& w : emu.written()) {
            if (w.report[1] == FcdCommand::SetFrequencyHz) sent.push_back(Le32(w.report, 2));
        }
        return sent;
    }

    testsupport::MessageRecorder sink;
    HidEmulator emu;
    TSDR sdr;
    TSWState sw{sdr};
    // The lambda names `main`, which is declared below; it may only be called once that exists.
    TFCD fcd{emu, emu.clock(), [this] { return main.PlaybackOnly; }};
    TMainState main{sdr, fcd};
    TSpanModel span{sw, sdr, fcd, main};
    TFrequencyEntry entry;
    QWidget form;

    // What the links were asked.
    QString tunedText, pllText, wheelStepCaption, infoText, cwPitchCaption;
    int ifGainHides = 0;
    std::vector<std::string> calls;
    std::vector<bool> squelch;
    std::vector<bool> deEmphChecked;
    std::vector<std::string> asked;
    std::vector<std::string> answers;
    std::function<void(bool)> OnSquelch;

    // Declared last, so the controls are destroyed while the form and models still exist.
    std::unique_ptr<TMainFreqControls> freq;
    std::unique_ptr<TMainModeControls> modes;
};
