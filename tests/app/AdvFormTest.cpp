// The Advanced window on the offscreen platform, with real mouse and key events, over a
// receiver on simulated sound devices playing recordings written by the program's WAV writer.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <set>
#include <thread>

#include "AdvFormRig.h"
#include "controls/AdButt.h"
#include "controls/AdvanceBar.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/GradGauge.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"
#include "tests/display/QtUnderTsan.h"
#include "tests/support/MessageRecorder.h"

using namespace advtest;

namespace {

const QPoint Centre(10, 10);

void Click(QWidget* w, QPoint at = Centre) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }

// Runs `answer` on the next modal dialog once it is up (the dialog's own event loop runs it).
// A dialog the answer leaves open (a failed check inside it) is cancelled, so that the test
// goes on to report the failure.
void WhenDialogOpens(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            QTimer::singleShot(2000, modal, [modal] {
                if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
                    qWarning("the dialog was left open");
                    dialog->reject();
                }
            });
        }
    });
    timer->start();
}

}  // namespace

class AdvFormTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frameAsDesigned();
    void firstShowWithAndWithoutADongle();
    void lockTwiceIsUnlocked();
    void closeHidesAndAdvancedShowsItAgainInPlace();
    void closingEveryWindowIsNeverRefused();
    void dragByBackgroundAndLabels();
    void dragEndsOnAReleaseAnywhere();
    void savedDcRemovalIsAppliedNotToggled();
    void openingTunesBesideTheCentre_data();
    void openingTunesBesideTheCentre();
    void playbackUsesTheFilesCentreExactly();
    void calibrationDuringPlaybackLeavesTheDongle();
    void centreFrequenciesOutOfRangeAreRefused();
    void centreFrequencyDialogChecksItsRange();
    void fileDialogOpensInTheLastFolderAndOffersTheDemo();
    void fileDuringAnIQRecordingIsRefused();
    void splitRecordingPlaysEveryPartAndHaltsAtItsEnd();
    void pauseThenStartContinues();
    void backRestartsFromTheFirstFile();
    void loopOnAndOff();
    void positionBarSpansTheWholeRecording();
    void stopReturnsToTheDongle();
    void onlyTheInputThreadReadsTheFile();
    void failedStartLeavesStartUsable();
    void refusedSecondFileLeavesTheFirstPlayable();
    void pathIsOpenedExactlyAsChosen();
    void wavTimeIsWrittenByTheGuiTimerOnly();
    void iqWriteFailureIsShownOnce();
    void squelchControls();
    void qfactorAndSmeterAndWheel();
    void averagedSpectrumAndItsOffset();
    void calibrationPanel();
    void settingsRoundTrip();

  private:
    TAdvForm& W() { return rig->W(); }
    bool Show() { return showAndExpose(W()); }
    // Opens `file` through the InIQfile button (the dialog answers with it).
    void Open(const std::string& file);
    // Waits until the playback has halted at the end of the recording.
    bool WaitForHalt(int ms = 20000);

    QTemporaryDir dir_;
    std::string split_;               // rec.wav and its two continuations
    std::vector<std::string> parts_;  // its files, first to last
    std::string single_;              // one file, 0.3 s
    std::string plain_;               // no centre frequency
    std::unique_ptr<AdvRig> rig;
    testsupport::MessageRecorder sink_;
};

void AdvFormTest::initTestCase() {
    InstallWindowFonts();
    QVERIFY(dir_.isValid());
    const std::string d = dir_.path().toStdString();
    QVERIFY(::mkdir((d + "/split").c_str(), 0755) == 0);
    split_ = d + "/split/rec.wav";
    parts_ = WriteRecording(split_, 1.5, 0.5);
    QCOMPARE(parts_.size(), std::size_t(3));
    single_ = d + "/single.wav";
    QVERIFY(!WriteRecording(single_, 0.3).empty());
    plain_ = d + "/plain.wav";
    QVERIFY(WritePlainFile(plain_, 0.3));
}

void AdvFormTest::init() {
    sink_.Clear();
    rig = std::make_unique<AdvRig>();
    rig->Settings.IQfileDir = dir_.path().toStdString();
    rig->W().ApplySettings();
}

void AdvFormTest::cleanup() { rig.reset(); }

void AdvFormTest::Open(const std::string& file) {
    rig->NextFile = QString::fromStdString(file);
    Click(W().InIQfile);
}

bool AdvFormTest::WaitForHalt(int ms) {
    return QTest::qWaitFor([this] { return bool(rig->SW.PlaybackHalted); }, ms);
}

// ---- the frame --------------------------------------------------------------------------------

void AdvFormTest::frameAsDesigned() {
    W().PlaceBeside(QRect(100, 40, 726, 218));
    QVERIFY(Show());
    QCOMPARE(W().size(), QSize(546, 218));
    QCOMPARE(W().pos(), QPoint(100 + 726 + 5, 40));
    QVERIFY(W().windowFlags() & Qt::Tool);
    QCOMPARE(W().palette().color(QPalette::Window), QColor(0, 0, 0));
    QCOMPARE(W().Title->text(), QString("Trevix+ Advanced Settings"));
    QCOMPARE(W().LDown->text(), QString("Final Down. ratio    = "));
    QCOMPARE(W().InDongle->Caption(), QString("Dongle"));
    QCOMPARE(W().InIQfile->Caption(), QString("I/Q File"));
    QCOMPARE(W().AvgSpec->Caption(), QString("Avg. Spectrum"));
    QCOMPARE(W().LQfactor->text(), QString("CW Peak Selectivity"));
    QCOMPARE(W().LSmeter->text(), QString("S Meter"));
    QCOMPARE(W().LDCRem->text(), QString("DC removal"));
    QCOMPARE(W().WNorm->Caption(), QString("Norm"));
    QCOMPARE(W().WRev->Caption(), QString("Rev"));
    QCOMPARE(W().Calib->Caption(), QString("Calibrate"));
    QCOMPARE(W().Calib->x(), 480);
    QVERIFY(W().WPanel->isHidden());
    QVERIFY(W().CalibPanel->isHidden());
    // Every control lies inside the client area.
    for (QWidget* c : W().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isHidden()) continue;
        QVERIFY2(QRect(0, 0, 546, 218).contains(c->geometry()), qPrintable(c->objectName()));
    }

    W().SetCpuLoad(7);
    W().SetDownRatio(1.33333);
    QCOMPARE(W().LCPU->text(), QString("Trevix+ CPU load = 7%"));
    QCOMPARE(W().LDownRatio->text(), QString("1.3333"));
    W().ShowCpuLoad("Trevix+ CPU load = 3%", "1.3329");
    QCOMPARE(W().LCPU->text(), QString("Trevix+ CPU load = 3%"));
    QCOMPARE(W().LDownRatio->text(), QString("1.3329"));

    // Placed at its first show beside the main window as it is then.
    TAdvLinks links = rig->Links();
    links.MainFrame = [] { return QRect(20, 300, 730, 240); };
    rig->Form = std::make_unique<TAdvForm>(links);
    QVERIFY(Show());
    QCOMPARE(W().pos(), QPoint(20 + 730 + 5, 300));
}

void AdvFormTest::firstShowWithAndWithoutADongle() {
    // Without a dongle the window has no "Dongle" input button; the CW peak bandwidth is in
    // the gauge's caption.
    QVERIFY(Show());
    QVERIFY(W().InDongle->isHidden());
    QCOMPARE(W().Qfactor->Caption(), QString("Bandwidth = 194.8 Hz"));
    QVERIFY(std::abs(rig->SDR.PeakRadius - 0.9745) < 1e-9);

    rig = std::make_unique<AdvRig>(false);
    QVERIFY(Show());
    QVERIFY(W().InDongle->isVisible());
    QVERIFY(W().InDongle->Down());
    QVERIFY(!W().InIQfile->Down());
}

void AdvFormTest::lockTwiceIsUnlocked() {
    QVERIFY(Show());
    QCOMPARE(W().Lock->Caption(), QString("Unlocked"));
    QCOMPARE(W().LLock->text(), QString("Press to lock"));
    QVERIFY(!W().Lock->Down());
    Click(W().Lock);
    QCOMPARE(W().Lock->Caption(), QString("Locked"));
    QCOMPARE(W().LLock->text(), QString("Press to unlock"));
    QVERIFY(W().Lock->Down());
    QVERIFY(rig->Main.RateLock);
    Click(W().Lock);
    QCOMPARE(W().Lock->Caption(), QString("Unlocked"));
    QCOMPARE(W().LLock->text(), QString("Press to lock"));
    QVERIFY(!W().Lock->Down());
    QVERIFY(!rig->Main.RateLock);
}

void AdvFormTest::closeHidesAndAdvancedShowsItAgainInPlace() {
    QVERIFY(Show());
    W().move(300, 200);
    const QPoint at = W().pos();
    QVERIFY(W().close());
    QVERIFY(W().isHidden());
    QVERIFY(Show());  // the main window's Advanced button
    QCOMPARE(W().pos(), at);
    // The first-show work ran once: a changed gauge keeps its caption over a second show.
    W().Qfactor->SetCaption("kept");
    W().hide();
    QVERIFY(Show());
    QCOMPARE(W().Qfactor->Caption(), QString("kept"));
}

// The program's exit closes every window: the Advanced window hides and never refuses.
void AdvFormTest::closingEveryWindowIsNeverRefused() {
    QWidget mainWindow;
    mainWindow.resize(726, 218);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QVERIFY(Show());
    QApplication::closeAllWindows();
    QVERIFY(mainWindow.isHidden());
    QVERIFY(W().isHidden());
    QVERIFY(!W().testAttribute(Qt::WA_QuitOnClose));
}

void AdvFormTest::dragByBackgroundAndLabels() {
    QVERIFY(Show());
    struct Case {
        const char* what;
        QWidget* grip;
        QPoint at;
    };
    for (const Case& c :
         {Case{"title", W().Title, QPoint(20, 5)}, Case{"background", &W(), QPoint(250, 205)},
          Case{"label", W().LQfactor, QPoint(5, 5)}}) {
        W().move(200, 100);
        QTest::qWait(10);
        const QPoint start = W().pos();
        QTest::mousePress(c.grip, Qt::LeftButton, {}, c.at);
        QTest::mouseMove(c.grip, c.at + QPoint(30, 20));
        QCOMPARE(W().pos(), start + QPoint(30, 20));
        QTest::mouseRelease(c.grip, Qt::LeftButton, {}, c.at + QPoint(30, 20));
        QVERIFY2(!W().Dragging, c.what);
    }
}

// A drag whose release reached another window (or the desktop) ends there: the window does not
// follow the mouse afterwards.
void AdvFormTest::dragEndsOnAReleaseAnywhere() {
    QWidget other;
    other.setGeometry(0, 400, 200, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(Show());
    W().move(200, 100);
    QTest::qWait(10);
    QTest::mousePress(W().Title, Qt::LeftButton, {}, QPoint(20, 5));
    QVERIFY(W().Dragging);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50),
                        other.mapToGlobal(QPointF(50, 50)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&other, &release);
    QVERIFY(!W().Dragging);
    const QPoint at = W().pos();
    // A later move with the left button held (a drag in another window) leaves it in place.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), W().mapToGlobal(QPointF(40, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&W(), &move);
    QCOMPARE(W().pos(), at);
    // Nor does a move without a button after a release nobody saw.
    W().FormMouseDown(W().mapToGlobal(QPoint(5, 5)));
    QMouseEvent free(QEvent::MouseMove, QPointF(60, 60), W().mapToGlobal(QPointF(60, 60)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&W(), &free);
    QCOMPARE(W().pos(), at);
    QVERIFY(!W().Dragging);
}

// Loading the settings shows the saved DC-removal state, whatever the flag was before, as often
// as it is loaded; the first show changes nothing of it.
void AdvFormTest::savedDcRemovalIsAppliedNotToggled() {
    for (bool saved : {false, true}) {
        for (bool before : {false, true}) {
            rig->SW.AutoDC = before;
            rig->Settings.AutoDC = saved;
            W().ApplySettings();
            QCOMPARE(bool(rig->SW.AutoDC), saved);
            W().ApplySettings();  // a reload of the same file
            QCOMPARE(bool(rig->SW.AutoDC), saved);
            QCOMPARE(W().DCRem->Down(), saved);
            QCOMPARE(W().DCRem->Caption(), QString(saved ? "ON" : "OFF"));
        }
    }
    QVERIFY(Show());
    QCOMPARE(bool(rig->SW.AutoDC), true);
    // The button and its label toggle it; the "S Meter" label beside the S-meter switch does not.
    Click(W().DCRem);
    QCOMPARE(bool(rig->SW.AutoDC), false);
    QCOMPARE(W().DCRem->Caption(), QString("OFF"));
    Click(W().LDCRem, QPoint(5, 5));
    QCOMPARE(bool(rig->SW.AutoDC), true);
    Click(W().LSmeter, QPoint(5, 5));
    QCOMPARE(bool(rig->SW.AutoDC), true);
}

// ---- opening a file ---------------------------------------------------------------------------

void AdvFormTest::openingTunesBesideTheCentre_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("tuned");
    QTest::newRow("USB") << int(ModeUSB) << 145805000.0;
    QTest::newRow("AM") << int(ModeAM) << 145808000.0;
    QTest::newRow("ECSS") << int(ModeECSS) << 145808000.0;
    QTest::newRow("FM") << int(ModeFM) << 145808000.0;
    QTest::newRow("LSB") << int(ModeLSB) << 145795000.0;
    QTest::newRow("CW") << int(ModeCW) << 145803000.0;
}

void AdvFormTest::openingTunesBesideTheCentre() {
    QFETCH(int, mode);
    QFETCH(double, tuned);
    rig->SDR.Mode = mode;
    QVERIFY(Show());
    Open(single_);
    QVERIFY(sink_.Warnings().empty());
    QCOMPARE(int32_t(rig->FCD.PLLfreq), CentreHz);
    QCOMPARE(double(rig->SDR.TunedFreq), tuned);
    QVERIFY(rig->FCD.LoFrozen);
    QVERIFY(rig->SW.InputFromFile);
    QVERIFY(rig->SW.PlaybackHalted);
    QVERIFY(!rig->Receiver.Running());  // playback waits for Start
    QCOMPARE(rig->Zoom1Selected, 1);
    QCOMPARE(rig->Span.BandLeftFreq, CentreHz - 96000);
    QCOMPARE(rig->Span.BandRightFreq, CentreHz + 96000);
    QCOMPARE(int32_t(rig->SW.ViewLeftFreq), CentreHz - 96000);
    QVERIFY(rig->Main.PllDisplayDirty);
    QVERIFY(W().WPanel->isVisible());
    QVERIFY(W().WTrack->isVisible());
    QCOMPARE(W().WTrack->Position(), 0);
    QCOMPARE(W().WavName->text(), QString("single.wav"));
    QCOMPARE(W().WavTime->text(), QString("Mar 3, 2014 - 14:05:09Z"));
    QVERIFY(!rig->StartStopVisible);
    QVERIFY(W().InIQfile->Down());
    QVERIFY(!W().InDongle->Down());
    QCOMPARE(rig->Settings.IQfileDir, dir_.path().toStdString());
}

// With a dongle whose confirmation differs from the asked frequency and a correction factor,
// the dongle frequency of the playback is the file's centre, not the reply times the factor.
void AdvFormTest::playbackUsesTheFilesCentreExactly() {
    rig = std::make_unique<AdvRig>(false);
    rig->Hid.setConfirmOffsetHz(7);
    rig->FCD.CorrFactor = 1.0000201;
    QVERIFY(Show());
    Open(single_);
    QCOMPARE(int32_t(rig->FCD.PLLfreq), CentreHz);
    QCOMPARE(rig->Span.BandLeftFreq, CentreHz - 96000);
}

// A calibration while a file plays stores its factor but leaves the dongle and the file's band
// alone (nothing retunes a frozen dongle).
void AdvFormTest::calibrationDuringPlaybackLeavesTheDongle() {
    rig = std::make_unique<AdvRig>(false);
    QVERIFY(Show());
    Open(single_);
    rig->Hid.resetObservation();
    Click(W().Calib);
    Click(W().Reset);
    W().ActualFreq->selectAll();
    QTest::keyClicks(W().ActualFreq, QString::number(qint64(rig->SDR.TunedFreq) + 100));
    Click(W().Apply);
    QVERIFY(rig->FCD.CorrFactor != 1.0);
    for (const auto& w : rig->Hid.written()) QVERIFY(w.report[1] != FcdCommand::SetFrequencyHz);
    QCOMPARE(int32_t(rig->FCD.PLLfreq), CentreHz);
}

// A centre frequency read from a file is checked as a typed one is: 1 Hz is a frequency (not
// the reader's error code) and, like 2^31 and more, outside the range; both are refused.
void AdvFormTest::centreFrequenciesOutOfRangeAreRefused() {
    const std::string d = dir_.path().toStdString();
    struct Case {
        const char* name;
        uint32_t centre;
        bool accepted;
    };
    for (const Case& c :
         {Case{"one-hz.wav", 1, false}, Case{"low.wav", 149999, false},
          Case{"lowest.wav", 150000, true}, Case{"highest.wav", 2100000000, true},
          Case{"wraps.wav", 2147483648u, false}, Case{"huge.wav", 4000000000u, false}}) {
        rig = std::make_unique<AdvRig>();
        sink_.Clear();
        QVERIFY(WriteRecordingAt(d + "/" + c.name, c.centre, 0.1));
        Open(d + "/" + c.name);
        QCOMPARE(bool(rig->SW.InputFromFile), c.accepted);
        if (c.accepted) {
            QCOMPARE(int64_t(rig->FCD.PLLfreq), int64_t(c.centre));
            QVERIFY(sink_.Warnings().empty());
        } else {
            QCOMPARE(sink_.Warnings(), std::vector<std::string>{CentreInvalidText});
            QVERIFY(!rig->Reader.ReaderOpen());
            QVERIFY(!rig->FCD.LoFrozen);
        }
    }
}

// A file without a centre frequency asks for one in the input box; 100000 is refused,
// 7000000 accepted; Cancel refuses.
void AdvFormTest::centreFrequencyDialogChecksItsRange() {
    struct Case {
        const char* answer;  // nullptr: Cancel
        bool accepted;
    };
    for (const Case& c : {Case{"100000", false}, Case{"7000000", true}, Case{"abc", false},
                          Case{"2100000001", false}, Case{nullptr, false}}) {
        rig = std::make_unique<AdvRig>();
        sink_.Clear();
        QString title, label, initial;
        WhenDialogOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QInputDialog*>(modal);
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            label = box->labelText();
            initial = box->textValue();
            if (c.answer == nullptr) {
                box->reject();
                return;
            }
            auto* edit = box->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(edit, c.answer);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Open(plain_);
        QCOMPARE(title, QString("Center frequency information missing"));
        QCOMPARE(label, QString("File plain.wav reports a center frequency of zero...\n"
                                "You can enter a value manually\n"
                                "Enter zero or Cancel to abort"));
        QCOMPARE(initial, QString("0"));
        QCOMPARE(bool(rig->SW.InputFromFile), c.accepted);
        if (c.accepted) {
            QCOMPARE(int32_t(rig->FCD.PLLfreq), 7000000);
            QCOMPARE(double(rig->SDR.TunedFreq), 7005000.0);
            QVERIFY(sink_.Warnings().empty());
            // No time in the file: the clock counts from zero.
            QCOMPARE(W().WavTime->text(), QString("00:00:00"));
        } else {
            QCOMPARE(sink_.Warnings(), std::vector<std::string>{CentreInvalidText});
        }
    }
}

// The desktop's own file dialog (Qt's here) opens in the folder of the last file; without a
// dongle and without any recording in that folder it offers the demo recording.
void AdvFormTest::fileDialogOpensInTheLastFolderAndOffersTheDemo() {
    TAdvLinks links = rig->Links();
    links.ChooseFile = nullptr;
    rig->Form = std::make_unique<TAdvForm>(links);
    rig->Settings.IQfileDir =
        QFileInfo(QString::fromStdString(split_)).absolutePath().toStdString();
    W().ApplySettings();
    QVERIFY(Show());
    QString folder;
    WhenDialogOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        folder = dialog->directory().absolutePath();
        QCOMPARE(dialog->nameFilters(), QStringList{"WAV files (*.wav)"});
        // Typed into the name field, then Enter.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name != nullptr);
        // (Set rather than typed: typing opens the name completer, which takes the Enter.)
        name->setText(QString::fromStdString(split_));
        QTest::keyClick(name, Qt::Key_Return);
    });
    Click(W().InIQfile);
    QCOMPARE(folder, QFileInfo(QString::fromStdString(split_)).absolutePath());
    QVERIFY(rig->SW.InputFromFile);
    QCOMPARE(W().WavName->text(), QString("rec.wav"));

    // Cancelled while a file plays: that file stays.
    WhenDialogOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Click(W().InIQfile);
    QVERIFY(rig->SW.InputFromFile);
    QVERIFY(W().InIQfile->Down());
    Click(W().WStop);

    // The demo: an empty folder, no dongle. (Where ./run or the install puts it is
    // DemoRecordingPath's; here it is a recording of the test's.)
    QTemporaryDir empty, demoFolder;
    const std::string demo = demoFolder.path().toStdString() + "/demo.wav";
    QVERIFY(!WriteRecording(demo, 0.1).empty());
    links.DemoRecording = [demo] { return demo; };
    rig->Form = std::make_unique<TAdvForm>(links);
    rig->Settings.IQfileDir = empty.path().toStdString();
    W().ApplySettings();
    QVERIFY(Show());
    QString selected;
    WhenDialogOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        folder = dialog->directory().absolutePath();
        selected = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    Click(W().InIQfile);
    QVERIFY(W().OfferDemo);
    QCOMPARE(folder, QFileInfo(QString::fromStdString(demo)).absolutePath());
    QCOMPARE(QFileInfo(selected).fileName(), QString("demo.wav"));

    // A folder with recordings in it is not a newcomer's: no demo.
    rig->Settings.IQfileDir = dir_.path().toStdString();
    W().ApplySettings();
    WhenDialogOpens([&](QWidget* modal) {
        folder = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        qobject_cast<QDialog*>(modal)->reject();
    });
    Click(W().InIQfile);
    QVERIFY(!W().OfferDemo);
    QCOMPARE(folder, dir_.path());
    // Nor with a dongle.
    rig->Main.PlaybackOnly = false;
    rig->Settings.IQfileDir = empty.path().toStdString();
    W().ApplySettings();
    WhenDialogOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Click(W().InIQfile);
    QVERIFY(!W().OfferDemo);

    // Before any file was chosen (a new settings file): the recordings folder.
    W().hide();
    links.RecordingsFolder = dir_.path().toStdString();
    rig->Form = std::make_unique<TAdvForm>(links);
    rig->Settings.IQfileDir = "";
    W().ApplySettings();
    QVERIFY(Show());
    folder.clear();
    WhenDialogOpens([&](QWidget* modal) {
        folder = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        qobject_cast<QDialog*>(modal)->reject();
    });
    Click(W().InIQfile);
    QCOMPARE(folder, dir_.path());
}

// While an I/Q recording runs the dongle must not move: choosing a file is refused, and when
// the recording ends during playback the dongle stays frozen for the file.
void AdvFormTest::fileDuringAnIQRecordingIsRefused() {
    rig->SW.IQRecState = 2;
    rig->FCD.LoFrozen = true;
    rig->FCD.PLLfreq = 7052000;
    Open(single_);
    QCOMPARE(sink_.Warnings(), std::vector<std::string>{FileWhileRecordingText});
    QVERIFY(rig->AskedFolders.empty());  // not even asked
    QVERIFY(!rig->SW.InputFromFile);
    QCOMPARE(int32_t(rig->FCD.PLLfreq), 7052000);
    QVERIFY(!W().InIQfile->Down());

    rig->SW.IQRecState = 0;
    rig->FCD.LoFrozen = false;
    Open(single_);
    QVERIFY(rig->SW.InputFromFile);
    rig->SW.IQRecState = 2;  // a recording of the played band
    Click(W().WStop);
    QVERIFY(rig->FCD.LoFrozen);
    rig->SW.IQRecState = 0;
}

// ---- the transport ----------------------------------------------------------------------------

void AdvFormTest::splitRecordingPlaysEveryPartAndHaltsAtItsEnd() {
    QVERIFY(Show());
    Open(split_);
    QCOMPARE(rig->Reader.ChainParts, 3);
    Click(W().WStart);
    QVERIFY(rig->Receiver.Running());
    QVERIFY(WaitForHalt());
    // Every part played, in order, and the end of the last halted the playback, rewound to
    // the first file.
    std::vector<std::string> files;
    for (const auto& r : rig->Playback.Reads()) {
        if (files.empty() || files.back() != r.File) files.push_back(r.File);
    }
    QCOMPARE(files, parts_);
    QCOMPARE(rig->Playback.RewoundTo(), split_);
    QCOMPARE(rig->Reader.PlayedFraction(), 0.0);
    QVERIFY(rig->Receiver.Running());  // idle, not stopped

    // Start plays it again from its first file.
    rig->Playback.Clear();
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor([this] { return rig->Playback.Count() > 20; }, 10000));
    QCOMPARE(rig->Playback.Reads().front().File, split_);
    QVERIFY(rig->Playback.Reads().front().Fraction < 0.05);
    QVERIFY(WaitForHalt());
    QCOMPARE(rig->Playback.Reads().back().File, parts_.back());
}

void AdvFormTest::pauseThenStartContinues() {
    QVERIFY(Show());
    Open(split_);
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor([this] { return rig->Reader.PlayedFraction() > 0.4; }, 10000));
    Click(W().WPause);
    QVERIFY(rig->SW.PlaybackHalted);
    QTest::qWait(50);
    const std::size_t reads = rig->Playback.Count();
    const double at = rig->Reader.PlayedFraction();
    QTest::qWait(200);
    QCOMPARE(rig->Playback.Count(), reads);  // nothing read while paused
    Click(W().WStart);
    QVERIFY(!rig->SW.PlaybackHalted);
    QVERIFY(QTest::qWaitFor([&] { return rig->Playback.Count() > reads + 5; }, 10000));
    const auto after = rig->Playback.Reads();
    // It goes on from where it stood (the block in hand first), not from the start.
    QVERIFY(after[reads].Fraction >= at - 0.01);
    QVERIFY(after[reads].Fraction < at + 0.05);
    QVERIFY(WaitForHalt());
}

void AdvFormTest::backRestartsFromTheFirstFile() {
    QVERIFY(Show());
    Open(split_);
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor(
        [this] {
            const auto reads = rig->Playback.Reads();
            return !reads.empty() && reads.back().File == parts_[2];
        },
        10000));
    rig->Playback.Clear();
    Click(W().WBack);
    QVERIFY(rig->Receiver.Running());
    QVERIFY(!rig->SW.PlaybackHalted);
    QVERIFY(QTest::qWaitFor([this] { return rig->Playback.Count() > 40; }, 10000));
    // What the old run read until it was stopped is of the third file; the new run's first
    // read is the first block of the first file.
    const auto reads = rig->Playback.Reads();
    std::size_t k = 0;
    while (k < reads.size() && reads[k].File == parts_[2]) ++k;
    QVERIFY(k < reads.size());
    QCOMPARE(reads[k].File, split_);
    QVERIFY(reads[k].Fraction < 0.01);
}

void AdvFormTest::loopOnAndOff() {
    QVERIFY(Show());
    Open(split_);
    Click(W().WLoop);
    QVERIFY(rig->SW.LoopPlayback);
    QVERIFY(rig->Receiver.Running());
    // Past the end of the recording it starts again at its first file, without halting.
    QVERIFY(QTest::qWaitFor(
        [this] {
            const auto reads = rig->Playback.Reads();
            bool sawLast = false;
            for (const auto& r : reads) {
                if (r.File == parts_.back()) sawLast = true;
                if (sawLast && r.File == split_) return true;
            }
            return false;
        },
        20000));
    QVERIFY(!rig->SW.PlaybackHalted);
    // Start during looped playback ends the looping: the next end halts.
    Click(W().WStart);
    QVERIFY(!rig->SW.LoopPlayback);
    QVERIFY(WaitForHalt());
}

void AdvFormTest::positionBarSpansTheWholeRecording() {
    QVERIFY(Show());
    Open(split_);
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor([this] { return rig->Playback.Count() > 5; }, 10000));
    Click(W().WPause);
    // A click at 60 % of the bar lands in the second file (each holds a third).
    rig->Playback.Clear();
    Click(W().WTrack, QPoint(int(W().WTrack->width() * 0.6), 5));
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor([this] { return rig->Playback.Count() > 3; }, 10000));
    const auto reads = rig->Playback.Reads();
    // The block in hand when paused comes first; the seek takes effect at the next read.
    QCOMPARE(reads[0].File, parts_[1]);
    QVERIFY(std::abs(reads[0].Fraction - 0.6) < 0.01);
    Click(W().WPause);
    const int at = int(rig->Reader.PlayedFraction() * 100);
    QVERIFY(at >= 60);
    QTRY_COMPARE_WITH_TIMEOUT(W().WTrack->Position(), at, 5000);
}

void AdvFormTest::stopReturnsToTheDongle() {
    rig = std::make_unique<AdvRig>(false);
    QVERIFY(Show());
    Open(split_);
    Click(W().WStart);
    QVERIFY(QTest::qWaitFor([this] { return rig->Playback.Count() > 5; }, 10000));
    Click(W().WStop);
    QVERIFY(!rig->Receiver.Running());
    QVERIFY(!rig->SW.InputFromFile);
    QVERIFY(!rig->SW.LoopPlayback);
    QVERIFY(!rig->FCD.LoFrozen);
    QVERIFY(!rig->Reader.ReaderOpen());
    QVERIFY(W().WPanel->isHidden());
    QVERIFY(W().WavName->isHidden());
    QVERIFY(!W().InIQfile->Down());
    QVERIFY(W().InDongle->Down());
    QVERIFY(rig->StartStopVisible);

    // InDongle does the same and closes the window.
    Open(split_);
    QVERIFY(!rig->StartStopVisible);
    Click(W().InDongle);
    QVERIFY(!rig->SW.InputFromFile);
    QVERIFY(rig->StartStopVisible);
    QVERIFY(W().isHidden());

    // Without a dongle StartStop stays hidden after Stop.
    rig = std::make_unique<AdvRig>(true);
    rig->StartStopVisible = false;
    Open(single_);
    Click(W().WStop);
    QVERIFY(!rig->StartStopVisible);
}

// Only the input thread reads the file: the first block, the ones after a pause and those after
// the end of the recording.
void AdvFormTest::onlyTheInputThreadReadsTheFile() {
    QVERIFY(Show());
    Open(single_);
    Click(W().WStart);
    QVERIFY(WaitForHalt());
    Click(W().WStart);  // after the end
    QVERIFY(QTest::qWaitFor([this] { return rig->Reader.PlayedFraction() > 0.3; }, 10000));
    Click(W().WPause);
    Click(W().WStart);  // after a pause
    QVERIFY(WaitForHalt());
    Click(W().WBack);
    QVERIFY(WaitForHalt());
    std::set<std::thread::id> threads;
    for (const auto& r : rig->Playback.Reads()) threads.insert(r.Thread);
    QVERIFY(!threads.empty());
    QVERIFY(threads.count(std::this_thread::get_id()) == 0);
}

// A start that fails (the output card cannot be opened) leaves the file halted, and Start works
// once the card is back.
void AdvFormTest::failedStartLeavesStartUsable() {
    QVERIFY(Show());
    Open(single_);
    TSimFaults faults;
    faults.Open = WaveBadDeviceId;
    rig->Wave.SetOutputFaults(0, faults);
    Click(W().WStart);
    QVERIFY(!rig->Receiver.Running());
    QVERIFY(rig->SW.PlaybackHalted);
    rig->Wave.SetOutputFaults(0, TSimFaults{});
    Click(W().WStart);
    QVERIFY(rig->Receiver.Running());
    QVERIFY(!rig->SW.PlaybackHalted);
    QVERIFY(WaitForHalt());
}

// A second file that is refused leaves the first loaded, halted where it was, and playable.
void AdvFormTest::refusedSecondFileLeavesTheFirstPlayable() {
    const std::string bad = dir_.path().toStdString() + "/bad.wav";
    {
        FILE* f = std::fopen(bad.c_str(), "wb");
        std::fputs("not a wave file at all", f);
        std::fclose(f);
    }
    QVERIFY(Show());
    Open(split_);
    Open(bad);
    QCOMPARE(sink_.Warnings().back(), std::string(NotCorrectFormatText));
    WhenDialogOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Open(plain_);  // refused in its dialog
    QVERIFY(rig->SW.InputFromFile);
    QVERIFY(rig->Reader.ReaderOpen());
    QCOMPARE(rig->Reader.ReaderName(), split_);
    QCOMPARE(W().WavName->text(), QString("rec.wav"));
    QVERIFY(W().InIQfile->Down());
    QCOMPARE(int32_t(rig->FCD.PLLfreq), CentreHz);
    Click(W().WStart);
    QVERIFY(WaitForHalt());
    QCOMPARE(rig->Playback.Reads().back().File, parts_.back());
}

// The path chosen is opened as it stands: "REC.WAV" is not renamed to "REC.wav".
void AdvFormTest::pathIsOpenedExactlyAsChosen() {
    const std::string upper = dir_.path().toStdString() + "/UPPER.WAV";
    QVERIFY(!WriteRecording(upper, 0.1).empty());
    Open(upper);
    QVERIFY(sink_.Warnings().empty());
    QVERIFY(rig->SW.InputFromFile);
    QCOMPARE(rig->Reader.ReaderName(), upper);
    QCOMPARE(W().WavName->text(), QString("UPPER.WAV"));
}

// The reader publishes its clock; WavTime changes only when the window's timer applies it on
// the GUI thread, never from the thread that reads.
void AdvFormTest::wavTimeIsWrittenByTheGuiTimerOnly() {
    QVERIFY(Show());
    Open(split_);
    W().ClockTimer.stop();
    QCOMPARE(W().WavTime->text(), QString("Mar 3, 2014 - 14:05:09Z"));
    std::thread reader([this] {
        std::vector<int32_t> i(512), q(512);
        // 1.2 s into the recording, in its third file.
        for (int b = 0; b < 450; ++b) rig->Reader.ReadBlock(i.data(), q.data(), 512);
    });
    reader.join();
    QCOMPARE(W().WavTime->text(), QString("Mar 3, 2014 - 14:05:09Z"));
    QCOMPARE(W().WTrack->Position(), 0);
    W().ClockTimer.start();
    QVERIFY(QTest::qWaitFor(
        [this] { return W().WavTime->text() != QString("Mar 3, 2014 - 14:05:09Z"); }, 2000));
    // The third file began at 14:05:10, and 0.2 s of it has been read.
    QCOMPARE(W().WavTime->text(), QString("Mar 3, 2014 - 14:05:10Z"));
    QCOMPARE(W().WTrack->Position(), 80);
}

// A failed I/Q write (a full disk) is shown to the user, once per recording.
void AdvFormTest::iqWriteFailureIsShownOnce() {
    rig->SW.IQRecState = 2;
    rig->SW.IQWriteFailed = true;
    QTest::qWait(3 * TAdvForm::ClockPeriodMs);
    QCOMPARE(sink_.Warnings(), std::vector<std::string>{IQWriteFailedText});
    rig->SW.IQRecState = 0;
    rig->SW.IQWriteFailed = false;
    QTest::qWait(2 * TAdvForm::ClockPeriodMs);
    rig->SW.IQRecState = 2;
    rig->SW.IQWriteFailed = true;
    QTest::qWait(2 * TAdvForm::ClockPeriodMs);
    QCOMPARE(sink_.Warnings().size(), std::size_t(2));
    rig->SW.IQRecState = 0;
}

// ---- the other controls -----------------------------------------------------------------------

void AdvFormTest::squelchControls() {
    QVERIFY(Show());
    rig->SDR.Mode = ModeUSB;
    Click(W().Squelch);  // acts only in FM
    QVERIFY(!W().Squelch->Down());
    QVERIFY(W().SQLevel->isHidden());
    rig->SDR.Mode = ModeFM;
    Click(W().Squelch);
    QVERIFY(W().Squelch->Down());
    QCOMPARE(W().Squelch->Caption(), QString("ON"));
    QVERIFY(W().SQLevel->isVisible());
    QVERIFY(rig->Main.SquelchOn);
    // The level follows the mouse while the button is held.
    Tgradgauge* g = W().SQLevel;
    QTest::mousePress(g, Qt::LeftButton, {}, QPoint(g->width() / 2, 5));
    QCOMPARE(g->Progress(), 500);
    QTest::mouseMove(g, QPoint(g->width() + 40, 5));
    QCOMPARE(g->Progress(), 1000);
    QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(g->width() + 40, 5));
    QCOMPARE(float(rig->SDR.SquelchThr), float(1.0 + 2e-7));
    QCOMPARE(rig->Settings.SQLevel, 1000);
    QTest::mouseMove(g, QPoint(0, 5));  // released: nothing
    QCOMPARE(g->Progress(), 1000);
    // The mode buttons switch it.
    W().SwitchSquelch(false);
    QVERIFY(!W().Squelch->Down());
    QCOMPARE(W().Squelch->Caption(), QString("OFF"));
    QVERIFY(W().SQLevel->isHidden());
    QVERIFY(!rig->Main.SquelchOn);
    W().SwitchSquelch(true);
    QVERIFY(W().SQLevel->isVisible());
}

void AdvFormTest::qfactorAndSmeterAndWheel() {
    QVERIFY(Show());
    Tgradgauge* g = W().Qfactor;
    QTest::mousePress(g, Qt::LeftButton, {}, QPoint(0, 5));
    QCOMPARE(g->Caption(), QString("Bandwidth = 404.9 Hz"));
    QTest::mouseMove(g, QPoint(g->width(), 5));
    QCOMPARE(g->Caption(), QString("Bandwidth =  22.9 Hz"));
    QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(g->width(), 5));
    QCOMPARE(g->Progress(), 1000);
    QVERIFY(std::abs(rig->SDR.PeakRadius - 0.997) < 1e-12);
    QCOMPARE(rig->Settings.Qfactor, 1000);

    QVERIFY(W().BSmeter->Down());
    Click(W().BSmeter);
    QVERIFY(!W().BSmeter->Down());
    QCOMPARE(W().BSmeter->Caption(), QString("OFF"));
    QVERIFY(!rig->SMeterVisible);
    QVERIFY(!rig->Settings.ShowSM);
    Click(W().BSmeter);
    QVERIFY(rig->SMeterVisible);

    QVERIFY(W().WNorm->Down());
    Click(W().WRev);
    QVERIFY(W().WRev->Down());
    QVERIFY(!W().WNorm->Down());
    QCOMPARE(rig->Entry.WheelDir, 1);
    QCOMPARE(rig->MenuWheelDir, 1);
    Click(W().WNorm);
    QCOMPARE(rig->Entry.WheelDir, 0);
    QCOMPARE(rig->MenuWheelDir, 0);
}

// The averaged trace: on shows the offset box and starts the long average afresh (the display
// thread takes the request with its next frame); the offset is the number chosen.
void AdvFormTest::averagedSpectrumAndItsOffset() {
    QVERIFY(Show());
    QVERIFY(W().LOffs->isHidden());
    rig->SW.LongAverageReset = false;
    Click(W().AvgSpec);
    QVERIFY(W().AvgSpec->Down());
    QVERIFY(rig->AverageOn);
    QVERIFY(W().LOffs->isVisible());
    QVERIFY(W().Offs->isVisible());
    QCOMPARE(W().LOffs->text(), QString("Avg Spec. dB offset = "));
    QVERIFY(rig->SW.LongAverageReset);
    QStringList items;
    for (int k = 0; k < W().Offs->count(); ++k) items << W().Offs->itemText(k);
    QCOMPARE(items, (QStringList{"0", "1", "2", "5", "10", "15", "20"}));
    W().Offs->setFocus();
    QTest::keyClick(W().Offs, Qt::Key_Home);
    QTest::keyClick(W().Offs, Qt::Key_Down);
    QTest::keyClick(W().Offs, Qt::Key_Down);
    QTest::keyClick(W().Offs, Qt::Key_Down);
    QCOMPARE(W().Offs->currentText(), QString("5"));
    QCOMPARE(float(rig->Receiver.AvgSpecOffset), 5.0f);
    QCOMPARE(rig->Settings.AvgSpecOffsIdx, 3);
    rig->SW.LongAverageReset = false;
    Click(W().AvgSpec);
    QVERIFY(!rig->AverageOn);
    QVERIFY(W().Offs->isHidden());
    QVERIFY(!rig->SW.LongAverageReset);  // switched off: nothing to reset
    // A new zoom and a new band start it afresh as well.
    rig->Span.Z2Click();
    QVERIFY(rig->SW.LongAverageReset.exchange(false));
    rig->Span.Z2Click();
    QVERIFY(!rig->SW.LongAverageReset.exchange(false));
    rig->Span.SetSpanAround(7052000);
    QVERIFY(rig->SW.LongAverageReset.exchange(false));
}

// The calibration panel for a known signal: displayed 10000000, actual 10000200 with the dongle
// at 9952000 gives the factor 9952000 / 9951800.
void AdvFormTest::calibrationPanel() {
    QVERIFY(Show());
    rig->FCD.PLLfreq = 9952000;
    rig->SDR.TunedFreq = 10000000.0;
    Click(W().Calib);
    QVERIFY(W().CalibPanel->isVisible());
    QCOMPARE(W().Calib->x(), 275);
    QCOMPARE(W().Calib->Caption(), QString("Close"));
    QVERIFY(W().Apply->isHidden());
    QCOMPARE(W().DispFreq->text(), QString("  10,000,000"));
    QCOMPARE(W().ActualFreq->text(), QString("  10,000,000"));
    QVERIFY(W().DispFreq->isReadOnly());

    Click(W().Reset);
    QVERIFY(W().Apply->isVisible());
    QCOMPARE(W().LPPM->text(), QString("0.0 ppm"));
    QCOMPARE(W().LcorrFac->text(), QString("1.0000"));
    W().EnterDisplayedFrequency();  // the main window's Enter key
    QCOMPARE(W().DispFreq->text(), QString("10000000"));
    W().ActualFreq->selectAll();
    QTest::keyClicks(W().ActualFreq, "10,000,200");
    Click(W().Apply);
    QVERIFY(W().CalibPanel->isHidden());
    QCOMPARE(W().Calib->x(), 480);
    QCOMPARE(W().Calib->Caption(), QString("Calibrate"));
    QCOMPARE(W().LPPM->text(), QString("-20.10 ppm"));
    QVERIFY(W().LcorrFac->text().startsWith("0.999979"));
    QVERIFY(std::abs(rig->FCD.CorrFactor - 9952000.0 / 9951800.0) < 1e-12);
    QCOMPARE(double(rig->SDR.TunedFreq), 10000200.0);
    QVERIFY(rig->Boxes.empty());

    // Corrected now: the panel opens without frequencies, and Apply waits for a Reset.
    Click(W().Calib);
    QCOMPARE(W().DispFreq->text(), QString("------------"));
    QVERIFY(W().Apply->isHidden());
    // Nonsense is refused with its box.
    Click(W().Reset);
    W().ActualFreq->selectAll();
    QTest::keyClicks(W().ActualFreq, "12x");
    Click(W().Apply);
    QCOMPARE(rig->Boxes, std::vector<std::string>{"Trevix: Invalid value(s) entered"});
    QVERIFY(W().CalibPanel->isHidden());
    QCOMPARE(rig->FCD.CorrFactor, 1.0);
    // Equal values close the panel without a change.
    Click(W().Calib);
    Click(W().Reset);
    Click(W().Apply);
    QCOMPARE(rig->Boxes.size(), std::size_t(1));
    QVERIFY(W().CalibPanel->isHidden());
    QCOMPARE(rig->FCD.CorrFactor, 1.0);
}

void AdvFormTest::settingsRoundTrip() {
    TSettings& s = rig->Settings;
    s.SQLevel = 123;
    s.Qfactor = 77;
    s.AutoDC = false;
    s.AveragedSpectrum = true;
    s.AvgSpecOffsIdx = 4;
    s.ShowSM = false;
    s.WheelDir = 1;
    rig->Entry.WheelDir = 1;
    s.IQfileDir = "/some/folder";
    W().ApplySettings();
    QVERIFY(Show());
    QCOMPARE(W().SQLevel->Progress(), 123);
    QCOMPARE(W().Qfactor->Progress(), 77);
    QVERIFY(!W().DCRem->Down());
    QVERIFY(W().AvgSpec->Down());
    QVERIFY(W().Offs->isVisible());
    QCOMPARE(W().Offs->currentText(), QString("10"));
    QCOMPARE(float(rig->Receiver.AvgSpecOffset), 10.0f);
    QVERIFY(!W().BSmeter->Down());
    QVERIFY(!rig->SMeterVisible);
    QVERIFY(W().WRev->Down());
    QCOMPARE(W().IQfileDir, std::string("/some/folder"));
    const TSettings before = s;
    s = TSettings{};
    W().CaptureSettings();
    QCOMPARE(s.SQLevel, before.SQLevel);
    QCOMPARE(s.Qfactor, before.Qfactor);
    QCOMPARE(s.AutoDC, before.AutoDC);
    QCOMPARE(s.AveragedSpectrum, before.AveragedSpectrum);
    QCOMPARE(s.AvgSpecOffsIdx, before.AvgSpecOffsIdx);
    QCOMPARE(s.ShowSM, before.ShowSM);
    QCOMPARE(s.WheelDir, before.WheelDir);
    QCOMPARE(s.IQfileDir, before.IQfileDir);
}

TREVIX_QT_TEST_MAIN(AdvFormTest, QApplication)
#include "AdvFormTest.moc"
