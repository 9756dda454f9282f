// The whole program for the Qt tests: TProgram on the dongle emulator (present or not), simulated
// sound devices (a dongle input carrying a tone, one output card), fixed CPU times, a manual
// clock for HourTimer and a temporary program folder. The program's quit and beep are counted
// instead of done.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>
#include <memory>
#include <string>

#include "app/Program.h"
#include "platform/WaveAudioSim.h"
#include "tests/support/ManualTimerClock.h"
#include "tests/support/TempFolder.h"

namespace apptest {

// The tone sits 31 kHz above the emulated dongle's start-up frequency, 1 kHz above the tuned
// frequency of the default settings (145950000 Hz, USB): a 1 kHz tone in the audio.
constexpr double ToneOffsetHz = 31000.0;
constexpr const char* DongleCardName = "FUNcube Dongle V2.0: USB Audio (simulated)";
constexpr const char* SpeakersName = "Speakers (simulated)";

struct RigOptions {
    bool Dongle = true;
    bool Output = true;  // an output card
    bool Input = true;   // the dongle's sound input
    // The program's folders given whole; nullptr: the rig's temporary folder for settings and
    // recordings alike, no wisdom file.
    const TProgramFolders* Folders = nullptr;
};

// Runs the GUI thread's event loop until done() holds or a wall-time bound passes (no timing is
// asserted with the bound).
template <class Done>
bool RunUntil(Done done, int boundMs = 20000) {
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void RunFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct ProgramRig {
    explicit ProgramRig(const RigOptions& o = {}) : wave(WaveOptions()) {
        dongle.setPresent(o.Dongle);
        if (o.Input)
            wave.AddInputDevice(
                {DongleCardName, std::make_shared<TSimToneSignal>(ToneOffsetHz, 8000.0), 0.0});
        if (o.Output) wave.AddOutputDevice({SpeakersName, 0.0, 0});
        TProgramOptions po;
        po.Folder = folder.Path();
        po.Folders = o.Folders;
        po.Hid = &dongle;
        po.HidWaits = &dongle.clock();
        po.Wave = &wave;
        po.CpuTimes = &cpu;
        po.HourClock = &clock;
        program = std::make_unique<TProgram>(po);
        Form().Hooks.Quit = [this] { ++quits; };
        Form().Hooks.Beep = [this] { ++beeps; };
        // The output card window that a fresh program folder (no card configured) opens at
        // start-up is counted instead of shown; a test that wants it puts the program's back.
        Form().Hooks.SelectOutputCard = [this] { ++cardWindows; };
    }
    ~ProgramRig() {
        // Boxes still open belong to the main window, which goes with the program.
        program.reset();
    }

    static TSimWaveAudio::TOptions WaveOptions() {
        TSimWaveAudio::TOptions w;
        w.Clock = TSimWaveAudio::TClock::LockStep;
        w.Speed = 4.0;
        w.LockStepBuffers = 2;
        w.PatienceMs = 20000;
        return w;
    }

    TMainForm& Form() { return *program->MainForm; }
    TMessageBoxes& Messages() { return program->Messages; }

    // Shows the main window and waits until its first show (FormShow) and the messages it
    // raised have been delivered.
    bool Show() {
        program->Show();
        if (!QTest::qWaitForWindowExposed(&Form())) return false;
        RunFor(50);
        return true;
    }

    // Clicks OK on the box on screen, with the mouse; false when there is none.
    bool CloseBox() {
        if (!RunUntil([&] { return Messages().CurrentBox() != nullptr; }, 3000)) return false;
        QMessageBox* box = Messages().CurrentBox();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok == nullptr) return false;
        QTest::mouseClick(ok, Qt::LeftButton);
        return RunUntil([&] { return Messages().CurrentBox() != box; }, 3000);
    }

    std::string SettingsFile() const { return folder / "Trevix+.ini"; }

    testsupport::TempFolder folder{"trevix-program"};
    HidEmulator dongle;
    TSimWaveAudio wave;
    TFixedCpuTimes cpu;
    testsupport::ManualTimerClock clock;
    std::unique_ptr<TProgram> program;
    int quits = 0;
    int beeps = 0;
    int cardWindows = 0;
};

}  // namespace apptest
