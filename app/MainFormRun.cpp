// The main window's operations on the receiver, apart from the rest of the window: the engine's
// and the controls' headers both name a TThreadPriority.
#include "app/MainForm.h"
#include "controls/AdBeverButton.h"
#include "engine/Receiver.h"
#include "platform/Messages.h"

void TMainForm::StartStopClick() {
    links_.Receiver.StartStopClick();
    RefreshStartStopLook();
}

void TMainForm::RefreshStartStopLook() {
    const TReceiver& r = links_.Receiver;
    StartStop->SetCaption(QString::fromStdString(r.StartStopCaption));
    StartStop->SetColor(WinColor(r.StartStopColour));
}

void TMainForm::FindSoundDevices() {
    TReceiver& r = links_.Receiver;
    if (!r.HasSound()) return;
    if (!r.Sound().FindSoundDevices(links_.Main.PlaybackOnly, Hooks.SelectOutputCard)) {
        // After the fatal "not found" message this is dropped by the sink.
        ShowWarning(SoundDevicesMissingWarning);
    }
}

void TMainForm::StopReceiver() { links_.Receiver.Stop(); }

double TMainForm::CurrentRatio() const { return links_.Receiver.Decimator.CurrentRatio(); }

void TMainForm::SetAvgSpecOffset(float db) { links_.Receiver.AvgSpecOffset = db; }

uint32_t TMainForm::StartButtonColour() { return TReceiver::StartColour; }
