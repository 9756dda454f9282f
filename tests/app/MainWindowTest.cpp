// The whole program on the emulated dongle and simulated sound devices, through real mouse and
// key events on the main window: start-up with and without a dongle, Start and Stop, the gain
// panels, the command buttons, the settings menu with named settings files, HourTimer and the
// CPU load, rolling, the closing sequence and the message boxes of FatalError and ShowWarning.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProgramRig.h"
#include "app/FrequencyEntry.h"
#include "app/MainFreqControls.h"
#include "app/MainModeControls.h"
#include "app/SingleInstance.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/ModeButt.h"
#include "controls/MultiSlider.h"
#include "demo/DemoWaveAudio.h"
#include "dongle/Tuning.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"

using namespace apptest;

namespace {

// Reads in binary mode so that carriage returns and the byte count stay exactly as on disk;
// closingSequence compares that count with a size stored in the file. A file that cannot be opened
// gives an empty string, so a later HasLine check fails instead of crashing.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Compares whole lines, so "Mode=1" does not match "Mode=10". The section a line stands in is
// ignored: a key that occurs in two sections matches in either.
bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        // The text was read in binary mode, so a CR LF line end leaves its '\r' on the line after
        // getline has cut at '\n'. Without this step no line of such a file would match.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l == line) return true;
    }
    return false;
}

// Counts the boxes in the record of shown messages that carry the Fatal flag, so that warnings
// raised in the same test do not disturb the count.
int FatalBoxes(const TMessageBoxes& m) {
    int n = 0;
    for (const auto& s : m.Shown()) n += s.Fatal ? 1 : 0;
    return n;
}

// Looks at the folder itself, not at its subfolders; `ext` includes the dot, as in ".wav". The
// order of directory entries is unspecified, so callers check that there is exactly one file
// before they use element 0.
std::vector<std::filesystem::path> FilesWithExtension(const std::string& folder,
                                                      const std::string& ext) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ext) found.push_back(e.path());
    return found;
}

// Reads four bytes, lowest first; the caller must make sure that `at + 3` lies within the string.
// Bytes 24 08 00 00 (hex) give 0x824 = 2084.
uint32_t Le32(const std::string& bytes, std::size_t at) {
    // The inner cast to uint8_t matters where char is signed: a byte FF would otherwise widen to
    // FFFFFFFF and overwrite the other three bytes in the OR.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Clicks a menu item with the mouse, the menu being open.
void ClickMenuItem(QMenu* menu, QAction* action) {
    // On failure QVERIFY returns from this helper only. The test is marked as failed, but the
    // calling function carries on with its next line.
    QVERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Types a path into an open file dialog's name box and presses Enter.
void TypeIntoFileDialog(QFileDialog* dialog, const QString& text) {
    // "fileNameEdit" and "buttonBox" are object names inside Qt's own file dialog. They are looked
    // up by name because QFileDialog offers no accessor for them; if the name is not found,
    // findChild returns null and the check below reports it.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit != nullptr);
    edit->clear();
    QTest::keyClicks(edit, text);
    // The name completer's list, if it opened, closes first (it would take the click).
    if (edit->completer() != nullptr && edit->completer()->popup()->isVisible())
        QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
    // The dialog's own accept button (Save or Open), clicked: Return may go to the completer.
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(buttons != nullptr);
    QPushButton* accept =
        buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                        : QDialogButtonBox::Open);
    // A click on a disabled button is silently ignored, so without the isEnabled check a refused
    // file name would only show up later as a timeout in the caller.
    QVERIFY(accept != nullptr && accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

// Samples of the output card that are not silent, from `from` on.
int64_t LoudSamples(const std::vector<int16_t>& played, std::size_t from = 0) {
    // Counts single samples, not frames, so a stereo frame can add two. The subscript promotes to
    // int inside std::abs, so -32768 becomes 32768 without overflow; values from -200 to 200 count
    // as silence.
    int64_t n = 0;
    for (std::size_t k = from; k < played.size(); ++k) n += std::abs(played[k]) > 200 ? 1 : 0;
    return n;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, pairs a slot with its `_data` slot
// by name and calls initTestCase once before the rest. The class has no fields: the tests build
// their windows and devices as locals, so a check that returns early still destroys them. Because
// Q_OBJECT stands in a .cpp file, the moc output has to be included at the end.
class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();

    void dongleStatusSplit_data();
    void dongleStatusSplit();
    void startWithoutADongle();
    void startWithTheEmulatedDongleAndPlay();
    void startStopLooksPressedWhileTheButtonIsDown();
    void gainPanelsOnHover();
    void commandButtons();
    void rollDownAndUp();
    void hourTimerShowsTheLoadFromTheSecondTick();
    void namedSettingsSavedAndReloadedThroughTheMenu();
    void resetToDefaultsAfterConfirmation();
    void menuItemsInOrder();
    void closingSequence();
    void closingWhileAKeyIsBusyStillStops();
    void fatalErrorFromAWorkerThreadAndTwice();
    void fatalErrorInsideAHandler();
    void soundDevicesMissingWarns();
    void dongleUnpluggedWhileRunning();
    void soundInputLostWhileTheDongleAnswers();
    void storedDongleFrequencyOutOfRangeIsNotSent();
    void demoRunsOnTheEmulatedDongleAndTheDemoBand();
    void digitsAndModeButtonsOnTheProgram();
    void aSecondStartRaisesTheFirst();
};

void MainWindowTest::initTestCase() { InstallWindowFonts(); }

// Each row gives the status text and the two parts expected from it. In the first row "Brd" starts
// at index 13: the 12 characters before index 12 go to the first part, the blank at index 12 is
// dropped, and the rest from "Brd" on is the second part.
void MainWindowTest::dongleStatusSplit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("msg1");
    QTest::addColumn<QString>("msg2");
    QTest::newRow("firmware and board") << "FCDAPP 20.03 Brd 1.1 emulated"
                                        << "FCDAPP 20.03"
                                        << "Brd 1.1 emulated";
    // Without "Brd" the whole text belongs to the first line and the second stays empty.
    QTest::newRow("no board") << "Error, FCD not in application mode."
                              << "Error, FCD not in application mode."
                              << "";
    // With "Brd" at index 0 there is no character in front to drop, so the text is not split at
    // all.
    QTest::newRow("Brd first") << "Brd 1.0"
                               << "Brd 1.0"
                               << "";
    // The smallest text that is split: "Brd" is at index 1, so the first part has length 0. The
    // dropped character need not be a blank; here the X is lost.
    QTest::newRow("one character before") << "XBrd"
                                          << ""
                                          << "Brd";
}

void MainWindowTest::dongleStatusSplit() {
    QFETCH(QString, text);
    QFETCH(QString, msg1);
    QFETCH(QString, msg2);
    std::string m1, m2;
    SplitDongleStatus(text.toStdString(), m1, m2);
    QCOMPARE(QString::fromStdString(m1), msg1);
    QCOMPARE(QString::fromStdString(m2), msg2);
}

// Without a dongle the program has to come up in playback-only mode: one modal warning owned by
// the main window, no Start button, and the advanced and spectrum windows already open. Closing it
// afterwards still saves the settings and quits once.
void MainWindowTest::startWithoutADongle() {
    ProgramRig rig({.Dongle = false});
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    // Waits for the box instead of expecting it right after Show(), because it may only appear
    // once the event loop runs.
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }));
    QCOMPARE(int(rig.Messages().Shown().size()), 1);
    QCOMPARE(QString::fromStdString(rig.Messages().Shown()[0].Text),
             QString(DongleNotFoundWarning));
    QCOMPARE(QString::fromStdString(rig.Messages().Shown()[0].Caption), QString("Trevix+"));
    QVERIFY(rig.Messages().CurrentBox()->isModal());
    QCOMPARE(rig.Messages().CurrentBox()->parentWidget(), &w);
    QCOMPARE(w.Msg1->text(), QString("    Dongle not found"));
    QCOMPARE(w.Msg2->text(), QString("  I/Q playback allowed"));
    QVERIFY(!w.StartStop->isVisible());
    QVERIFY(rig.program->AdvancedWindow->isVisible());
    QVERIFY(rig.program->Spectrum->isVisible());
    QVERIFY(rig.program->Main.PlaybackOnly);
    QVERIFY(rig.CloseBox());
    // Gives the event loop time to bring up a second box, if one were queued behind the first;
    // without this pause the count below would prove little.
    RunFor(100);
    QCOMPARE(int(rig.Messages().Shown().size()), 1);  // one warning only
    QVERIFY(w.close());
    QCOMPARE(rig.quits, 1);
    const std::string ini = ReadFile(rig.SettingsFile());
    // With a dongle the default IF gain is 15 dB, as the next test reads from its label, so a
    // stored 0 is particular to the start without one.
    QVERIFY(HasLine(ini, "IFGain=0"));
}

// Follows one full run: default settings reach the emulated dongle and the labels, Start produces
// an audible tone of the right pitch, and Stop closes both sound devices.
void MainWindowTest::startWithTheEmulatedDongleAndPlay() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    QCOMPARE(int(rig.Messages().Shown().size()), 0);
    QCOMPARE(w.Msg1->text(), QString("FCDAPP 20.03"));
    QCOMPARE(w.Msg2->text(), QString("Brd 1.1 emulated"));
    QVERIFY(w.StartStop->isVisible());
    QVERIFY(!rig.program->AdvancedWindow->isVisible());
    // First start without a settings file: the defaults, programmed into the dongle.
    QCOMPARE(rig.program->SDR.TunedFreq.load(), 145950000.0);
    // The receiver's frequency and the dongle's are different things: the dongle is set 30 kHz
    // below the tuned 145,950,000 Hz. The LPLLfreq label shows the dongle's value.
    QCOMPARE(rig.dongle.state().frequencyHz, 145920000u);
    QCOMPARE(w.LPLLfreq->text(), QString("PLL freq = 145,920,000 Hz"));
    QCOMPARE(w.LRFgain->text(), QString("Gain High"));
    QCOMPARE(w.LMIXgain->text(), QString("Gain Low"));
    QCOMPARE(w.LIFgain->text(), QString("Gain 15 dB"));
    QCOMPARE(w.LRFfilter->text(), QString("144 - 146 MHz"));
    QCOMPARE(w.LIFfilter->text(), QString("200 kHz"));

    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(rig.program->Receiver->Running());
    QCOMPARE(w.StartStop->Caption(), QString("Stop"));
    QCOMPARE(w.StartStop->Color(), WinColor(659047));
    // The simulated dongle's tone comes out of the simulated card as audio.
    QVERIFY(RunUntil([&] { return rig.wave.OutputStats(0).FramesPlayed > 2 * 24000; }, 60000));
    // Each frame holds two samples, so 48000 frames are 96000 samples; about a quarter of them
    // have to be clearly above silence.
    QVERIFY(LoudSamples(rig.wave.Played(0)) > 24000);
    // A 1 kHz tone: 2000 sign changes a second in the last second played (left channel).
    {
        // One copy is taken so that the frame count and the samples belong to the same moment,
        // however much the card plays meanwhile.
        const std::vector<int16_t> played = rig.wave.Played(0);
        int crossings = 0;
        const std::size_t frames = played.size() / 2;
        // Guards the unsigned subtraction in the loop: with fewer than 24000 frames, `frames -
        // 24000` would wrap to a huge number and the loop would not run at all.
        QVERIFY(frames > 24000);
        // Index 2 * f is the left sample of frame f, compared by sign with the left sample one
        // frame earlier. Starting at + 1 keeps f - 1 within the last second, which gives 23999
        // comparisons.
        for (std::size_t f = frames - 24000 + 1; f < frames; ++f)
            crossings += (played[2 * f] >= 0) != (played[2 * (f - 1)] >= 0) ? 1 : 0;
        // A sine changes sign twice a period, so 1000 Hz gives 2000 changes. The margin of less
        // than 40 changes allows an error of just under 20 Hz.
        QVERIFY2(std::abs(crossings - 2000) < 40, qPrintable(QString::number(crossings)));
    }
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(!rig.program->Receiver->Running());
    QCOMPARE(w.StartStop->Caption(), QString("Start"));
    QCOMPARE(w.StartStop->Color(), WinColor(692486));
    QVERIFY(!rig.wave.OutputStats(0).IsOpen);
    QVERIFY(!rig.wave.InputStats(0).IsOpen);
    QCOMPARE(int(rig.Messages().Shown().size()), 0);
}

// Press and release are sent separately here, since a single mouseClick would hide the state in
// between: the button looks pressed at once, but the receiver starts only on the release.
void MainWindowTest::startStopLooksPressedWhileTheButtonIsDown() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TAdBeverButton* b = rig.Form().StartStop;
    QVERIFY(!b->Down());
    QTest::mousePress(b, Qt::LeftButton);
    QVERIFY(b->Down());
    QVERIFY(!rig.program->Receiver->Running());  // acts on the release
    QTest::mouseRelease(b, Qt::LeftButton);
    QVERIFY(!b->Down());
    QVERIFY(rig.program->Receiver->Running());
    // A click while a key is being handled does nothing.
    rig.program->Main.KeyBusy = true;
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(rig.program->Receiver->Running());
    // The same click works again once the flag is cleared, which shows that the ignored click was
    // due to KeyBusy and not to the button.
    rig.program->Main.KeyBusy = false;
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!rig.program->Receiver->Running());
}

// Goes through the three gain controls in turn. Each change is checked in the emulated dongle as
// well as on the label, so a value that only reaches the screen does not pass.
void MainWindowTest::gainPanelsOnHover() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    QVERIFY(!w.LNApanel->isVisible());
    QTest::mouseMove(&w, w.LNA->geometry().center());
    // The panel is waited for, since the hover need not open it within the mouse event itself.
    QVERIFY(RunUntil([&] { return w.LNApanel->isVisible(); }, 2000));
    QVERIFY(w.LNAON->isChecked());
    // Aims 6 pixels from the left edge, where a radio button draws its indicator. The middle of a
    // button wider than its text can lie outside the area that takes clicks.
    QTest::mouseClick(w.LNAOFF, Qt::LeftButton, {}, QPoint(6, w.LNAOFF->height() / 2));
    QVERIFY(!w.LNApanel->isVisible());
    QCOMPARE(rig.program->FCD.LNAGain, uint8_t(0));
    QCOMPARE(rig.dongle.state().lnaGain, uint8_t(0));
    QCOMPARE(w.LRFgain->text(), QString("Gain Low"));
    // The label's colour follows the gain too: grey (192, 192, 192) for low and, as checked for
    // the mixer below, white for high.
    QCOMPARE(w.LRFgain->palette().color(QPalette::WindowText), QColor(192, 192, 192));

    // Leaves the previous spot first, so that moving onto MIXER counts as a new arrival there.
    QTest::mouseMove(&w, QPoint(300, 5));  // the window's background
    QTest::mouseMove(&w, w.MIXER->geometry().center());
    QVERIFY(RunUntil([&] { return w.MIXpanel->isVisible(); }, 2000));
    QTest::mouseClick(w.MIXON, Qt::LeftButton, {}, QPoint(6, w.MIXON->height() / 2));
    QCOMPARE(rig.dongle.state().mixerGain, uint8_t(1));
    QCOMPARE(w.LMIXgain->text(), QString("Gain High"));
    QCOMPARE(w.LMIXgain->palette().color(QPalette::WindowText), QColor(255, 255, 255));

    QTest::mouseMove(&w, QPoint(300, 5));
    QTest::mouseMove(&w, w.IFamp->geometry().center());
    QVERIFY(RunUntil([&] { return w.IFGain->isVisible(); }, 2000));
    // Drag the centre thumb to the top: 59 dB (the slider is inverted).
    const QPoint thumb(w.IFGain->width() / 2, w.IFGain->GetWindowCoord(w.IFGain->PosCenter()));
    // The press has to land on the centre thumb, whose place is asked from the slider itself, or
    // there would be nothing to drag. Moving to y = 0 then carries it from the default 15 dB to
    // the upper end.
    QTest::mousePress(w.IFGain, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(w.IFGain, QPoint(thumb.x(), 0));
    QTest::mouseRelease(w.IFGain, Qt::LeftButton, {}, QPoint(thumb.x(), 0));
    QCOMPARE(rig.program->FCD.IFGain, uint8_t(59));
    QCOMPARE(rig.dongle.state().ifGain, uint8_t(59));
    QCOMPARE(w.LIFgain->text(), QString("Gain 59 dB"));
    // Back on the background: the slider goes.
    QTest::mouseMove(&w, QPoint(300, 5));
    QVERIFY(RunUntil([&] { return !w.IFGain->isVisible(); }, 2000));
}

// Checks that the two window buttons toggle, that KeyBusy blocks them, and that opening the
// settings menu hides the controls named below until it closes.
void MainWindowTest::commandButtons() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TSW& sp = *rig.program->Spectrum;
    QVERIFY(sp.isVisible());
    QTest::mouseClick(w.ShowSpectrum, Qt::LeftButton);
    QVERIFY(!sp.isVisible());
    // The caption names what the next click will do, not the present state: with the spectrum
    // window hidden it offers to show it.
    QCOMPARE(w.ShowSpectrum->Caption(), QString("Show SP"));
    QTest::mouseClick(w.ShowSpectrum, Qt::LeftButton);
    QVERIFY(sp.isVisible());
    QCOMPARE(w.ShowSpectrum->Caption(), QString("Hide SP"));
    QWidget& adv = *rig.program->AdvancedWindow;
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QVERIFY(adv.isVisible());
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QVERIFY(!adv.isVisible());
    // KeyBusy: the buttons ignore clicks.
    rig.program->Main.KeyBusy = true;
    QTest::mouseClick(w.Advanced, Qt::LeftButton);
    QTest::mouseClick(w.ShowSpectrum, Qt::LeftButton);
    // Before the two blocked clicks the advanced window was hidden and the spectrum visible;
    // either click, if it were handled, would have reversed its window.
    QVERIFY(!adv.isVisible());
    QVERIFY(sp.isVisible());
    rig.program->Main.KeyBusy = false;

    // Settings: the menu opens at the window's left + 470, the command panel and Roll hide
    // meanwhile and come back when it closes.
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    // The click has returned while the menu is still up, so the menu must be opened without a
    // nested event loop. With a blocking exec() this line would not be reached until somebody
    // closed the menu, and ClickMenuItem could not work.
    QVERIFY(w.SettingsPopUp->isVisible());
    QVERIFY(w.MenuOpen);
    QVERIFY(!w.CMDpanel->isVisible());
    QVERIFY(!w.Roll->isVisible());
    QCOMPARE(w.SettingsPopUp->pos().x(), w.frameGeometry().left() + 470);
    QTest::keyClick(w.SettingsPopUp, Qt::Key_Escape);
    QVERIFY(RunUntil([&] { return !w.SettingsPopUp->isVisible(); }, 2000));
    QVERIFY(!w.MenuOpen);
    QVERIFY(w.CMDpanel->isVisible());
    QVERIFY(w.Roll->isVisible());
}

// Rolling shrinks the window to a strip in the lower left corner of the usable screen area;
// rolling back has to restore both the place and the size it had before.
void MainWindowTest::rollDownAndUp() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    const QRect before(w.pos(), w.size());
    const QRect area = w.screen()->availableGeometry();
    QCOMPARE(w.frameGeometry().bottom(), area.bottom());
    QCOMPARE(w.frameGeometry().left(), area.left());
    w.move(40, 60);  // somewhere else, so that the way back is seen
    // Taken after the move, because this is the rectangle the window must return to.
    const QRect moved(w.pos(), w.size());
    QTest::mouseClick(w.Roll, Qt::LeftButton);
    QVERIFY(w.Rolled);
    QCOMPARE(w.height(), TMainForm::RolledHeight);
    QCOMPARE(w.Roll->Caption(), QString("Roll Up"));
    QCOMPARE(w.frameGeometry().bottom(), area.bottom());
    QCOMPARE(w.frameGeometry().left(), area.left());
    // Roll stays within the strip.
    QVERIFY(w.rect().contains(w.Roll->geometry()));
    // The menu open: no roll.
    QTest::mouseClick(w.Roll, Qt::LeftButton);
    // The second click on Roll unrolls the window. It goes back to where the user had moved it,
    // not to the corner in which the program first placed it.
    QVERIFY(!w.Rolled);
    QCOMPARE(QRect(w.pos(), w.size()), moved);
    QCOMPARE(w.Roll->Caption(), QString("Roll Dn"));
    (void)before;
}

void MainWindowTest::hourTimerShowsTheLoadFromTheSecondTick() {
    ProgramRig rig;
    // 4 processors' worth of time per second: 40000000 units of 100 ns.
    rig.cpu.System = {.Idle = 1000, .Kernel = 2000, .User = 1000};
    // The starting values are small and not zero, so a load worked out from absolute readings
    // instead of the differences between two of them would come out wrong.
    rig.cpu.Process = {.Kernel = 100, .User = 100};
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    auto* cpuLabel = rig.program->AdvancedWindow->findChild<QLabel*>("LCPU");
    auto* ratioLabel = rig.program->AdvancedWindow->findChild<QLabel*>("LDownRatio");
    QVERIFY(cpuLabel && ratioLabel);
    QVERIFY(w.HourTimer->Enabled());
    QVERIFY(w.TOD->text().isEmpty());
    // The clock is driven by hand, so a second passes without waiting for it; RunUntil then lets
    // the timer notice the new time.
    rig.clock.Advance(1000);
    QVERIFY(RunUntil([&] { return !w.TOD->text().isEmpty(); }, 5000));
    QVERIFY(cpuLabel->text().isEmpty());  // the first reading only primes
    QCOMPARE(rig.cpu.SystemReads, 1);
    // A second of a 4-core machine: 30 % of it busy, this process one tenth of it all.
    rig.cpu.System = {.Idle = 1000 + 28000000, .Kernel = 2000 + 30000000, .User = 1000 + 10000000};
    // Kernel time includes idle time, as in the Windows counters, so the total is 30000000 +
    // 10000000 = 40000000, not 68000000. Idle takes 28000000 of it, which leaves 30 % busy. The
    // process used 1000000 + 3000000 = 4000000, and 4000000 / 40000000 is the 10 % shown; adding
    // idle again would give about 6 %.
    rig.cpu.Process = {.Kernel = 100 + 1000000, .User = 100 + 3000000};
    rig.clock.Advance(1000);
    QVERIFY(RunUntil([&] { return !cpuLabel->text().isEmpty(); }, 5000));
    QCOMPARE(cpuLabel->text(), QString("Trevix+ CPU load = 10%"));
    QCOMPARE(ratioLabel->text(), QString("1.0000"));  // idle: the decimator's last ratio
    // A failing source: the last text stays.
    rig.cpu.SystemFails = true;
    rig.clock.Advance(1000);
    // The label is expected not to change, so it cannot tell when the tick has been handled. The
    // number of reads does: this is the third, and the failed one counts as well.
    QVERIFY(RunUntil([&] { return rig.cpu.SystemReads >= 3; }, 5000));
    QCOMPARE(cpuLabel->text(), QString("Trevix+ CPU load = 10%"));
}

// Takes three settings through a full round trip: set, save under a name, overwrite in memory,
// load back. The values differ from the defaults, so a load that fell back to defaults would be
// noticed.
void MainWindowTest::namedSettingsSavedAndReloadedThroughTheMenu() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TProgram& p = *rig.program;
    p.SDR.TunedFreq = 145955000.0;
    p.SDR.Mode = ModeAM;
    p.Entry.WheelStep = 500;

    QTest::mouseClick(w.Settings, Qt::LeftButton);
    ClickMenuItem(w.SettingsPopUp, w.SaveSett);
    QVERIFY(RunUntil(
        [&] { return w.SaveSettingsDialog != nullptr && w.SaveSettingsDialog->isVisible(); },
        3000));
    // The dialog opens in the program folder; a name typed with the prefix gets it once.
    QCOMPARE(w.SaveSettingsDialog->directory().absolutePath(),
             QString::fromStdString(rig.folder.Path()));
    TypeIntoFileDialog(w.SaveSettingsDialog, "Trevix+_night");
    const std::string named = rig.folder / "Trevix+_night.ini";
    QVERIFY(RunUntil([&] { return std::filesystem::exists(named); }, 3000));
    const std::string text = ReadFile(named);
    QVERIFY(HasLine(text, "TunedFrequency=145955000"));
    // ModeAM is stored as the number 1. These numbers are part of the file format, so reordering
    // the modes would change the meaning of saved files.
    QVERIFY(HasLine(text, "Mode=1"));
    QVERIFY(!HasLine(text, "DeEmphasis=1"));  // named files carry no de-emphasis
    // Had the program put its prefix in front of a name that already has it, the file would be
    // called this.
    QVERIFY(!std::filesystem::exists(rig.folder / "Trevix+_Trevix+_night.ini"));

    // Other settings now, then the named file back through the menu.
    p.SDR.TunedFreq = 145990000.0;
    p.SDR.Mode = ModeCW;
    p.Entry.WheelStep = 1000;
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    ClickMenuItem(w.SettingsPopUp, w.ReloadSett);
    QVERIFY(RunUntil(
        [&] { return w.LoadSettingsDialog != nullptr && w.LoadSettingsDialog->isVisible(); },
        3000));
    TypeIntoFileDialog(w.LoadSettingsDialog, "Trevix+_night.ini");
    // Waits for the mode alone and then checks the rest at once, which relies on one load applying
    // all the values before the event loop gets control back.
    QVERIFY(RunUntil([&] { return p.SDR.Mode.load() == ModeAM; }, 3000));
    QCOMPARE(p.SDR.TunedFreq.load(), 145955000.0);
    QCOMPARE(p.Entry.WheelStep, 500);
    // The menu text contains the step, so loading must refresh the caption as well as the value.
    QCOMPARE(w.WStep->text(), QString("Mouse wheel step (now 500 Hz)..."));
    QCOMPARE(QString::fromStdString(p.Settings.LastLoadName()), QString::fromStdString(named));
    QCOMPARE(int(rig.Messages().Shown().size()), 0);
}

void MainWindowTest::resetToDefaultsAfterConfirmation() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TProgram& p = *rig.program;
    p.SDR.Mode = ModeCW;
    p.FCD.CorrFactor = 1.00001;
    // Writes the changed values to the main settings file first. Otherwise a reset that merely
    // read that file again could pass for a real return to the defaults.
    QVERIFY(w.SaveSettings(MainSettingsName));
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    ClickMenuItem(w.SettingsPopUp, w.ResetSettings);
    QVERIFY(RunUntil([&] { return w.ResetConfirmBox != nullptr && w.ResetConfirmBox->isVisible(); },
                     3000));
    QCOMPARE(w.ResetConfirmBox->text(), QString("Reset to default settings.. confirm ?"));
    QTest::mouseClick(w.ResetConfirmBox->button(QMessageBox::Yes), Qt::LeftButton);
    QVERIFY(RunUntil([&] { return p.SDR.Mode.load() == ModeUSB; }, 3000));
    // QCOMPARE on doubles allows a relative difference of about 1e-12, far less than the 0.00001
    // by which the factor was off before.
    QCOMPARE(p.FCD.CorrFactor, 1.0);
    QCOMPARE(p.SDR.TunedFreq.load(), 145950000.0);
}

// Fixes the order and the wording of the menu, with "-" standing for a separator. The figures 600
// Hz and 1000 Hz are the current defaults inside the captions, so changing a default means
// changing this list too.
void MainWindowTest::menuItemsInOrder() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    QStringList captions;
    for (QAction* a : rig.Form().SettingsPopUp->actions())
        captions << (a->isSeparator() ? QString("-") : a->text());
    const QStringList expected{"Select Output Sound Card...",
                               "Save Setting as...",
                               "Reload Settings from...",
                               "Reset to default settings",
                               "Channel Skew Calibration...",
                               "-",
                               "Specify CW Pitch (now 600 Hz)...",
                               "-",
                               "Mouse Wheel Normal",
                               "Mouse Wheel Reversed",
                               "Mouse wheel step (now 1000 Hz)...",
                               "-",
                               "Apply FM de-emphasis",
                               "-",
                               "Align to nearest kHz",
                               "-",
                               "About Trevix+ ..."};
    QCOMPARE(captions, expected);
    TMainForm& w = rig.Form();
    QVERIFY(w.DeEmph->isChecked());
    QVERIFY(w.AlignTokHz->isChecked());
    QVERIFY(w.WheelNormal->isChecked() && !w.WheelReversed->isChecked());
    // The check items act through the menu.
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    ClickMenuItem(w.SettingsPopUp, w.WheelReversed);
    // WheelDir 1 stands for the reversed direction. Choosing an item closes the menu, which is why
    // Settings is clicked again before the next one.
    QCOMPARE(rig.program->Entry.WheelDir, 1);
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    ClickMenuItem(w.SettingsPopUp, w.DeEmph);
    QVERIFY(!rig.program->SDR.DeEmphasisOn);
    // Switching de-emphasis off also marks the FM passband as changed, so the flag and the setting
    // have to be changed together.
    QVERIFY(rig.program->SW.PassbandChanged[ModeFM]);
}

// Closes the window in the middle of a run with both recordings active and checks what has to be
// finished by the time close() returns: receiver, timer, spectrum window, dongle, settings file
// and the two recorded files.
void MainWindowTest::closingSequence() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TProgram& p = *rig.program;
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(p.Receiver->Running());
    // A null result is what both recording buttons return when the recording has started.
    QVERIFY(p.Recording->RecIQClick() == nullptr);
    QVERIFY(p.Recording->RecMP3Click() == nullptr);
    // Some seconds of both recordings.
    QVERIFY(RunUntil([&] { return rig.wave.OutputStats(0).FramesPlayed > 3 * 24000; }, 60000));
    // Changed while the receiver is running and not saved by the test, so finding it in the file
    // shows that closing wrote the settings.
    p.SDR.TunedFreq = 145951000.0;

    QVERIFY(w.close());
    QVERIFY(w.Closed);
    QVERIFY(!p.Receiver->Running());
    QVERIFY(!w.HourTimer->Enabled());
    QVERIFY(!p.Spectrum->isVisible());
    QVERIFY(!p.FCD.IsOpen);
    QCOMPARE(rig.quits, 1);
    QVERIFY(HasLine(ReadFile(rig.SettingsFile()), "TunedFrequency=145951000"));

    // The I/Q file is complete: its sizes match the file.
    const auto wavs = FilesWithExtension(rig.folder.Path(), ".wav");
    QCOMPARE(int(wavs.size()), 1);
    const std::string wav = ReadFile(wavs[0].string());
    // In a RIFF file the size at offset 4 leaves out the first 8 bytes, the "RIFF" tag and the
    // size itself: a file of 100044 bytes stores 100036. A recording cut off before its header was
    // completed would not match.
    QCOMPARE(Le32(wav, 4), uint32_t(wav.size() - 8));
    QVERIFY(wav.size() > 100000);
    QCOMPARE(p.SW.IQRecState.load(), 0);
    QVERIFY(!p.FCD.LoFrozen);
    // The MP3 file is closed and holds whole frames (it starts with a frame header).
    const auto mp3s = FilesWithExtension(rig.folder.Path(), ".mp3");
    QCOMPARE(int(mp3s.size()), 1);
    QVERIFY(!p.MP3Writer->WriterOpen());
    const std::string mp3 = ReadFile(mp3s[0].string());
    QVERIFY(mp3.size() > 1000);
    // An MPEG audio frame begins with eleven set bits, so its first byte is FF.
    QCOMPARE(uint8_t(mp3[0]), uint8_t(0xFF));

    // A second close only beeps.
    w.show();
    w.close();
    QCOMPARE(rig.beeps, 1);
    QCOMPARE(rig.quits, 1);
}

void MainWindowTest::closingWhileAKeyIsBusyStillStops() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TProgram& p = *rig.program;
    QTest::mouseClick(rig.Form().StartStop, Qt::LeftButton);
    QVERIFY(p.Receiver->Running());
    p.Main.KeyBusy = true;  // a key's handler is running (it closed the window)
    // Start/Stop ignores clicks while KeyBusy is set, so closing must not depend on that path to
    // stop the receiver, or the sound devices would stay open.
    QVERIFY(rig.Form().close());
    QVERIFY(!p.Receiver->Running());
    QVERIFY(!rig.wave.OutputStats(0).IsOpen);
}

// Three errors are raised before the event loop runs again. Only the first may be shown, the run
// must stop before it is answered, and answering it closes the window.
void MainWindowTest::fatalErrorFromAWorkerThreadAndTwice() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TProgram& p = *rig.program;
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(p.Receiver->Running());
    p.Main.KeyBusy = true;
    // Raised twice on a worker thread, which must not wait for the GUI thread.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        FatalError("first failure");
        FatalError("second failure");
        returned = true;
    });
    // join() blocks the GUI thread without handling events. If FatalError waited for that thread,
    // both would wait for each other and the test would hang here.
    worker.join();
    QVERIFY(returned);
    FatalError("third failure, on the GUI thread");
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
    QCOMPARE(FatalBoxes(rig.Messages()), 1);
    QCOMPARE(QString::fromStdString(rig.Messages().Shown().back().Text), QString("first failure"));
    QVERIFY(rig.Messages().CurrentBox()->isModal());
    QCOMPARE(rig.Messages().CurrentBox()->windowModality(), Qt::ApplicationModal);
    // The run stopped before the box was answered; the window is still open.
    QVERIFY(!p.Receiver->Running());
    // The flag was set by hand above, so handling the fatal error must have cleared it.
    QVERIFY(!p.Main.KeyBusy);
    QVERIFY(!w.Closed);
    QVERIFY(rig.CloseBox());
    QVERIFY(RunUntil([&] { return w.Closed; }, 3000));
    QCOMPARE(rig.quits, 1);
    QCOMPARE(FatalBoxes(rig.Messages()), 1);
    // Gives the two later errors a chance to appear after the window has closed; the count must
    // still be one.
    RunFor(100);
    QCOMPARE(int(rig.Messages().Shown().size()), 1);
    QVERIFY(std::filesystem::exists(rig.SettingsFile()));  // the close saved the settings
}

void MainWindowTest::fatalErrorInsideAHandler() {
    // The dongle stops answering while the window's handler programs it: one box, the window
    // stays until it is answered, and the objects the handler goes on using are still there.
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    rig.dongle.injectFault(FcdCommand::GetFrequencyHz, HidFault::NoReply);
    // The flag marks a read-back as due, so that the refresh below really asks the dongle and
    // meets the injected fault.
    rig.program->Main.DongleReadbackPending = true;
    w.RefreshDongleState();  // fails: FatalError
    w.RefreshAllControls();  // the caller goes on with TFCD and TSDR
    // FatalError has returned to its caller by now, and the window must not have closed underneath
    // it; closing waits for the answer to the box.
    QVERIFY(!w.Closed);
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
    QCOMPARE(QString::fromStdString(rig.Messages().Shown().back().Text),
             QString(DongleAccessErrorText));
    QVERIFY(rig.CloseBox());
    QVERIFY(RunUntil([&] { return w.Closed; }, 3000));
    QCOMPARE(FatalBoxes(rig.Messages()), 1);
}

// A missing output card is a warning and not a fatal error: the box appears once, and answering it
// leaves the window open.
void MainWindowTest::soundDevicesMissingWarns() {
    ProgramRig rig({.Output = false});
    QVERIFY(rig.Show());
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
    QCOMPARE(int(rig.Messages().Shown().size()), 1);
    QCOMPARE(QString::fromStdString(rig.Messages().Shown()[0].Text),
             QString(SoundDevicesMissingWarning));
    QVERIFY(!rig.Messages().FatalRaised());
    QVERIFY(rig.CloseBox());
    QVERIFY(!rig.Form().Closed);  // the program goes on
}

void MainWindowTest::dongleUnpluggedWhileRunning() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(rig.program->Receiver->Running());
    QVERIFY(RunUntil([&] { return rig.wave.OutputStats(0).FramesPlayed > 12000; }, 60000));
    // Unplugged: the HID interface and the sound input go at once.
    rig.dongle.setPresent(false);
    // Both failures come together, and the lost sound input would by itself lead to the "Audio
    // input error" of the next test. Here the dongle error has to win, as the only box, and it is
    // fatal.
    rig.wave.FailInput(0);
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 10000));
    QCOMPARE(QString::fromStdString(rig.Messages().Shown().back().Text),
             QString(DongleAccessErrorText));
    QVERIFY(rig.Messages().Shown().back().Fatal);
    QCOMPARE(int(rig.Messages().Shown().size()), 1);
    QVERIFY(!rig.program->Receiver->Running());
    QVERIFY(rig.CloseBox());
    QVERIFY(RunUntil([&] { return w.Closed; }, 3000));
}

void MainWindowTest::soundInputLostWhileTheDongleAnswers() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(RunUntil([&] { return rig.wave.OutputStats(0).FramesPlayed > 12000; }, 60000));
    // Only the sound input fails this time. Because the dongle still answers, the program reports
    // the audio error, stops the run and stays open, ready for another Start.
    rig.wave.FailInput(0);
    QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 10000));
    QCOMPARE(QString::fromStdString(rig.Messages().Shown().back().Caption),
             QString("Audio input error"));
    QVERIFY(!rig.Messages().FatalRaised());
    // The receiver may still be running when the box appears, so the stop is waited for
    // separately.
    QVERIFY(RunUntil([&] { return !rig.program->Receiver->Running(); }, 5000));
    QCOMPARE(w.StartStop->Caption(), QString("Start"));
    QVERIFY(rig.CloseBox());
    QVERIFY(!w.Closed);
}

void MainWindowTest::storedDongleFrequencyOutOfRangeIsNotSent() {
    // A settings file with a dongle frequency the dongle does not tune.
    testsupport::TempFolder unused;
    ProgramRig rig;
    {
        // The inner block closes the stream, and so flushes the file, before Show() reads it.
        std::ofstream ini(rig.SettingsFile());
        ini << "[DONGLE]\nPLLfreq=20000\n[Ctrl]\nTunedFrequency=150000\nMode=1\n";
    }
    QVERIFY(rig.Show());
    for (const HidEmulator::Written& wr : rig.dongle.written()) {
        // Byte 1 of a written report is the command, and bytes 2 to 5 hold the frequency, lowest
        // byte first: 145,920,000 Hz is 08B29000 hex, sent as 00 90 B2 08. If no frequency was
        // sent at all, the loop checks nothing and the test accepts that too.
        if (wr.report[1] != FcdCommand::SetFrequencyHz) continue;
        const uint32_t hz = uint32_t(wr.report[2]) | uint32_t(wr.report[3]) << 8 |
                            uint32_t(wr.report[4]) << 16 | uint32_t(wr.report[5]) << 24;
        QVERIFY2(hz >= DongleMinHz && hz <= DongleMaxHz, qPrintable(QString::number(hz)));
    }
    QVERIFY(rig.program->SDR.TunedFreq.load() >= 150000.0);
}

void MainWindowTest::demoRunsOnTheEmulatedDongleAndTheDemoBand() {
    testsupport::TempFolder folder{"trevix-demo"};
    // The CPU source and the clock are declared before the program, which gets only their
    // addresses, so they are destroyed after it. Moving them below it would leave it with dangling
    // pointers while it shuts down.
    TFixedCpuTimes cpu;
    testsupport::ManualTimerClock clock;
    TProgramOptions o;
    o.Demo = true;
    o.DemoSilentOutput = true;
    o.Folder = folder.Path();
    o.CpuTimes = &cpu;
    o.HourClock = &clock;
    TProgram p(o);
    // This test builds TProgram itself instead of using the rig, so it has to replace the Quit
    // hook on its own; closing the window must not end the test application.
    p.MainForm->Hooks.Quit = [] {};
    p.MainForm->Hooks.SelectOutputCard = [] {};  // no card window at the first start
    QVERIFY(p.DemoDongle() != nullptr && p.DemoWave() != nullptr);
    p.Show();
    QVERIFY(QTest::qWaitForWindowExposed(p.MainForm.get()));
    RunFor(50);
    TMainForm& w = *p.MainForm;
    QVERIFY(!p.Main.PlaybackOnly);
    QCOMPARE(w.Msg1->text(), QString("FCDAPP 20.03"));
    QCOMPARE(w.Msg2->text(), QString("Brd 1.1 (demo)"));
    // The first start: on the band's 2 m USB station.
    QCOMPARE(p.SDR.TunedFreq.load(), DemoFirstTunedHz);
    QCOMPARE(int32_t(p.FCD.PLLfreq), DemoFirstDongleHz);
    QCOMPARE(int(p.Messages.Shown().size()), 0);
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(p.Receiver->Running());
    QVERIFY(p.DemoWave()->SimulatedOutputs());
    // The band comes out of the silent card in real time.
    QVERIFY(RunUntil([&] { return p.DemoWave()->Simulated().OutputStats(0).FramesPlayed > 24000; },
                     20000));
    // The limit is far lower than for the steady test tone: any audible sample will do.
    QVERIFY(LoudSamples(p.DemoWave()->Simulated().Played(0)) > 0);
    QVERIFY(w.close());
    QVERIFY(!p.Receiver->Running());
}

void MainWindowTest::digitsAndModeButtonsOnTheProgram() {
    // The controls of app/MainFreqControls and MainModeControls as placed on the main window:
    // direct entry tunes and the spectrum window's label follows at idle time; the mode buttons
    // reach the receiver and the advanced window's squelch; the settings keys open the menu's
    // dialogs.
    ProgramRig rig;
    QVERIFY(rig.Show());
    TMainForm& w = rig.Form();
    TProgram& p = *rig.program;
    std::vector<bool> squelch;
    // Records each squelch call in order, so the comparisons below also catch a missing or an
    // extra call.
    w.Hooks.SwitchSquelch = [&](bool on) { squelch.push_back(on); };
    QTest::mouseMove(&w, QPoint(300, 100));
    QTest::keyClick(&w, Qt::Key_Space);
    QLineEdit* in = w.FreqControls->FreqIn;
    QVERIFY(in->isVisible());
    // The k multiplies by 1000, so 145900k means 145,900,000 Hz.
    QTest::keyClicks(in, "145900k");
    QTest::keyClick(in, Qt::Key_Return);
    QCOMPARE(p.SDR.TunedFreq.load(), 145900000.0);
    QVERIFY(
        RunUntil([&] { return p.Spectrum->LTuned->text() == "Tuned at 145,900,000 Hz"; }, 3000));
    QTest::mouseClick(w.ModeControls->bFM, Qt::LeftButton);
    QCOMPARE(p.SDR.Mode.load(), ModeFM);
    QCOMPARE(squelch, std::vector<bool>{true});
    QTest::mouseClick(w.ModeControls->bLSB, Qt::LeftButton);
    QCOMPARE(p.SDR.Mode.load(), ModeLSB);
    // The outer parentheses are needed because braces do not protect a comma from the
    // preprocessor: without them QCOMPARE would see three arguments.
    QCOMPARE(squelch, (std::vector<bool>{true, false}));
    QTest::keyClick(&w, Qt::Key_S);
    QVERIFY(RunUntil(
        [&] { return w.SaveSettingsDialog != nullptr && w.SaveSettingsDialog->isVisible(); },
        3000));
    w.SaveSettingsDialog->reject();
    // The mode and the tuning are what the close saves.
    QVERIFY(RunUntil([&] { return w.SaveSettingsDialog == nullptr; }, 3000));
    QVERIFY(w.close());
    const std::string ini = ReadFile(rig.SettingsFile());
    // ModeLSB is stored as 4.
    QVERIFY(HasLine(ini, "Mode=4"));
    QVERIFY(HasLine(ini, "TunedFrequency=145900000"));
}

// Instances are told apart by the folder path, so the temporary folder keeps this test away from a
// program that is really running. The second object fails to claim the folder and instead asks the
// first to raise its window.
void MainWindowTest::aSecondStartRaisesTheFirst() {
    testsupport::TempFolder folder{"trevix-instance"};
    const QString path = QString::fromStdString(folder.Path());
    int raised = 0;
    {
        TSingleInstance first(path);
        first.OnRaise = [&] { ++raised; };
        QVERIFY(first.Claim());
        TSingleInstance second(path);
        QVERIFY(!second.Claim());
        QVERIFY(second.RaiseDelivered());
        // The request reaches the first instance through the event loop, so OnRaise has not
        // necessarily run when RaiseDelivered() reports success.
        QVERIFY(RunUntil([&] { return raised == 1; }, 3000));
    }
    // Once the first has ended, the next start is the first again.
    TSingleInstance next(path);
    QVERIFY(next.Claim());
    // A claim that succeeds must not raise anything, so the count stays at one.
    QCOMPARE(raised, 1);
}

TREVIX_QT_TEST_MAIN(MainWindowTest, QApplication)
#include "MainWindowTest.moc"
