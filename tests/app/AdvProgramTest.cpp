// The Advanced window in the whole program (TProgram on the dongle emulator and simulated sound
// devices, offscreen, real events): its first show, the playback transport with the main
// window's StartStop, the mode buttons' squelch, its settings keys, and a settings reload while
// the dongle is frozen.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "AdvFormRig.h"
#include "ProgramRig.h"
#include "app/MainModeControls.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/GradGauge.h"
#include "controls/ModeButt.h"
#include "display/SWForm.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"

using namespace apptest;

namespace {

// Answers the next file dialog with `path` (typed into its name field, then Enter).
void AnswerFileDialog(const QString& path) {
    // The callers start this before the click that opens the dialog. The dialog is modal, so the
    // click returns only after it has been closed, and the answer has to come from a timer that
    // fires while the dialog's own event loop runs.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks that come before the dialog is up do nothing, and the timer tries again 20 ms
        // later.
        if (dialog == nullptr) return;
        // Stopped before anything is typed, so that no further tick answers a later dialog.
        // deleteLater is needed because this code runs inside the timer's own signal, where a
        // direct delete would destroy the sender.
        timer->stop();
        timer->deleteLater();
        // Qt's own file dialog gives its name field this object name. If the field is not found
        // the dialog is rejected, so that the waiting click returns and the test fails at its next
        // check instead of hanging.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) {
            dialog->reject();
            return;
        }
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    timer->start();
}

// A file that cannot be opened gives an empty text, so the HasLine checks on it fail with their
// own message.
std::string ReadFileText(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        // fread returns 0 at the end of the file and also after a read error, so the loop ends in
        // both cases. Only the n bytes just read are appended, since the last block is normally
        // shorter than the buffer.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Matches whole lines only: "Qfactor=250" is not found in "Qfactor=2500" or in "XQfactor=250". The
// newline put in front lets the first line match too; a last line without its newline does not
// match.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// The tests share one short recording, written once before them, but each builds its own
// ProgramRig, so window states, settings and the frozen dongle do not carry over from one test to
// the next.
class AdvProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void withoutADongleItOpensBesideTheMainWindowAndPlays();
    void withADongleAFileHidesStartStopUntilStop();
    void modeButtonsSwitchTheSquelchAndTheKeysAreSaved();
    void settingsReloadDuringAnIQRecordingLeavesTheDongle();

  private:
    // Deletes the folder and the recording in it when the test object is destroyed.
    QTemporaryDir dir_;
    std::string file_;
};

void AdvProgramTest::initTestCase() {
    InstallWindowFonts();
    file_ = dir_.path().toStdString() + "/rec.wav";
    // The result must have exactly one entry: the tests below open file_ alone and expect the
    // whole recording in it.
    QVERIFY(advtest::WriteRecording(file_, 0.5).size() == 1);
}

void AdvProgramTest::withoutADongleItOpensBesideTheMainWindowAndPlays() {
    ProgramRig rig(RigOptions{.Dongle = false});
    QVERIFY(rig.Show());
    QVERIFY(rig.CloseBox());  // "Dongle not found"
    TAdvForm& adv = *rig.program->AdvancedWindow;
    TMainForm& w = rig.Form();
    QVERIFY(adv.isVisible());
    QVERIFY(adv.InDongle->isHidden());
    const QRect main = w.frameGeometry();
    // The window opens 5 pixels right of the main window with the tops level. frameGeometry counts
    // the window's frame as well; with a left edge of 100 and a width of 600 the expected x is
    // 705.
    QCOMPARE(adv.pos(), QPoint(main.left() + main.width() + 5, main.top()));
    // The I/Q folder is where the recordings go.
    QCOMPARE(adv.IQfileDir, rig.program->Settings.ProgramFolder());

    // Has to come before the click, which does not return until the dialog is answered.
    AnswerFileDialog(QString::fromStdString(file_));
    QTest::mouseClick(adv.InIQfile, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(rig.program->SW.InputFromFile);
    // Loading alone, before any playback, already sets the program's dongle frequency to the
    // centre of the recording.
    QCOMPARE(int32_t(rig.program->FCD.PLLfreq), advtest::CentreHz);
    QTest::mouseClick(adv.WStart, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(rig.program->Receiver->Running());
    // The caption follows the receiver although the button is hidden, which shows that playback
    // goes through the main window's own start and stop.
    QCOMPARE(w.StartStop->Caption(), QString("Stop"));
    QVERIFY(!w.StartStop->isVisible());
    // Lets the half second of recording play to its end, so that the WStop click below is tested
    // on a halted playback and not in the middle of one.
    QVERIFY(RunUntil([&] { return bool(rig.program->SW.PlaybackHalted); }, 20000));
    QTest::mouseClick(adv.WStop, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!rig.program->Receiver->Running());
    QCOMPARE(w.StartStop->Caption(), QString("Start"));
    QVERIFY(!w.StartStop->isVisible());  // no dongle: no StartStop
    // The Advanced button hides and shows it; its close box only hides it.
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QVERIFY(adv.isHidden());
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QVERIFY(adv.isVisible());
    QVERIFY(adv.close());
    QVERIFY(adv.isHidden());
    QVERIFY(w.close());
    // Exactly one quit: closing the Advanced window above must not have added one of its own.
    QCOMPARE(rig.quits, 1);
}

void AdvProgramTest::withADongleAFileHidesStartStopUntilStop() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TAdvForm& adv = *rig.program->AdvancedWindow;
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QVERIFY(adv.isVisible());
    QVERIFY(adv.InDongle->isVisible());
    AnswerFileDialog(QString::fromStdString(file_));
    QTest::mouseClick(adv.InIQfile, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!w.StartStop->isVisible());
    // Reads the emulator's state and not the program's copy, so it proves that the new frequency
    // was really sent to the device.
    QCOMPARE(rig.dongle.state().frequencyHz, uint32_t(advtest::CentreHz));
    QVERIFY(rig.program->FCD.LoFrozen);
    // WStart was never clicked here: WStop also has to give up a file that is only loaded,
    // bringing back StartStop and releasing the dongle.
    QTest::mouseClick(adv.WStop, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(w.StartStop->isVisible());
    QVERIFY(!rig.program->FCD.LoFrozen);
    QVERIFY(w.close());
}

void AdvProgramTest::modeButtonsSwitchTheSquelchAndTheKeysAreSaved() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TAdvForm& adv = *rig.program->AdvancedWindow;
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QTest::mouseClick(w.ModeControls->bFM, Qt::LeftButton, {}, QPoint(10, 8));
    // Nobody clicked Squelch: the FM button alone presses it and shows its level, and the USB
    // button below undoes both.
    QVERIFY(adv.Squelch->Down());
    QVERIFY(adv.SQLevel->isVisible());
    QTest::mouseClick(w.ModeControls->bUSB, Qt::LeftButton, {}, QPoint(10, 8));
    QVERIFY(!adv.Squelch->Down());
    QVERIFY(adv.SQLevel->isHidden());

    // The Advanced window's keys go into the settings file at the close.
    QTest::mouseClick(adv.DCRem, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(adv.AvgSpec, Qt::LeftButton, {}, QPoint(10, 10));
    // A press a quarter of the way along the gauge is what the settings file must later hold as
    // Qfactor=250.
    QTest::mousePress(adv.Qfactor, Qt::LeftButton, {}, QPoint(adv.Qfactor->width() / 4, 5));
    QTest::mouseRelease(adv.Qfactor, Qt::LeftButton, {}, QPoint(adv.Qfactor->width() / 4, 5));
    QTest::mouseClick(adv.WRev, Qt::LeftButton, {}, QPoint(10, 10));
    // The WRev button and the main window's menu item stand for one setting, so a click on the
    // button must tick the item too.
    QVERIFY(w.WheelReversed->isChecked());
    QVERIFY(w.close());
    // Read only after the main window has closed, because the close is what writes the settings.
    const std::string ini = ReadFileText(rig.SettingsFile());
    QVERIFY(HasLine(ini, "AutoDC=0"));
    QVERIFY(HasLine(ini, "AveragedSpectrum=1"));
    QVERIFY(HasLine(ini, "Qfactor=250"));
    QVERIFY(HasLine(ini, "WheelDir=1"));
    // Nothing in this test moves the level, so 300 is the value the program had by itself.
    QVERIFY(HasLine(ini, "SQLevel=300"));
    QVERIFY(HasLine(ini, "IQfileDir=" + rig.program->Settings.ProgramFolder()));
}

// An I/Q recording runs: reloading the settings (another PLLfreq in the file) neither moves the
// dongle nor the tuned frequency out of the recorded band.
void AdvProgramTest::settingsReloadDuringAnIQRecordingLeavesTheDongle() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TSW& sp = *rig.program->Spectrum;
    // Taken before the recording starts, to compare the device, the program's PLLfreq and the
    // tuned frequency separately after the reload.
    const uint32_t dongle = rig.dongle.state().frequencyHz;
    const int32_t pll = rig.program->FCD.PLLfreq;
    const double tuned = rig.program->SDR.TunedFreq;
    QTest::mouseClick(sp.RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig.program->SW.IQRecState), 2);
    QVERIFY(rig.program->FCD.LoFrozen);
    {
        // Replaces the whole settings file, so the reload finds only these three keys. fclose must
        // come before the reload, or the text could still sit in the stream's buffer.
        std::FILE* f = std::fopen(rig.SettingsFile().c_str(), "wb");
        std::fputs("[DONGLE]\nPLLfreq=7052000\n[Ctrl]\nTunedFrequency=7100000\nMode=1\n", f);
        std::fclose(f);
    }
    w.ReloadLastSettings();
    QCOMPARE(rig.dongle.state().frequencyHz, dongle);
    QCOMPARE(int32_t(rig.program->FCD.PLLfreq), pll);
    QCOMPARE(double(rig.program->SDR.TunedFreq), tuned);
    QCOMPARE(int32_t(rig.program->SDR.Mode), 1);  // the rest of the file applies
    // The second click on the same button ends the recording and with it the freeze.
    QTest::mouseClick(sp.RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!rig.program->FCD.LoFrozen);
    // Free again: a reload moves the dongle as usual.
    w.ReloadLastSettings();
    // The file has not been rewritten since, yet now its 7052000 is taken. So it was the freeze
    // that held the first reload back, not the file's content.
    QCOMPARE(int32_t(rig.program->FCD.PLLfreq), 7052000);
    QVERIFY(w.close());
}

TREVIX_QT_TEST_MAIN(AdvProgramTest, QApplication)
#include "AdvProgramTest.moc"
