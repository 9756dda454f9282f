// The output card window with real mouse and key events, over a receiver on simulated sound
// devices: the list shows the devices' names and selects the configured card, OK stores the
// line's device and name, Cancel and Esc leave both as they were whatever was clicked, a line
// stands for its own device, no devices closes as cancelled, and the settings menu item beeps
// for the same card and restarts a running receiver on another.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <functional>
#include <memory>

#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "engine/Receiver.h"
#include "engine/SelCard.h"
#include "platform/WaveAudioSim.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"
#include "tests/display/QtUnderTsan.h"
#include "tests/support/MessageRecorder.h"

namespace {

constexpr const char* Dongle = "FUNcube Dongle V2.0: USB Audio (hw:1,0)";
constexpr const char* Speakers = "Speakers (USB Audio)";
constexpr const char* Headphones = "Headphones (HDA Intel PCH)";
constexpr const char* Hdmi = "HDMI 0 (HDA Intel PCH)";

// The same settings as RigClock in RunRig.h: up to two filled buffers may wait for the input
// thread, and the clock's patience is 120000 ms, so a slow machine does not change the result of
// the tests that start the receiver.
TSimWaveAudio::TOptions Clock() {
    TSimWaveAudio::TOptions clock;
    clock.LockStepBuffers = 2;
    clock.PatienceMs = 120000;
    return clock;
}

// A receiver over simulated devices: the dongle and, unless told otherwise, three output cards.
struct CardRig {
    // The devices and the recorder are declared before the receiver, so they are built first and
    // destroyed last. The receiver keeps a pointer to wave, which must stay valid for its whole
    // life.
    TSimWaveAudio wave{Clock()};
    testsupport::MessageRecorder sink;
    TReceiver run{TReceiverLinks{.Wave = &wave}};
    // These stay -1 when the rig is made without outputs. Otherwise the cards are numbered in the
    // order they are added, which is also the order of the window's lines.
    int speakers = -1, headphones = -1, hdmi = -1;
    explicit CardRig(bool outputs = true) {
        wave.AddInputDevice({Dongle, nullptr, 0.0});
        if (outputs) {
            speakers = wave.AddOutputDevice({Speakers});
            headphones = wave.AddOutputDevice({Headphones});
            hdmi = wave.AddOutputDevice({Hdmi});
        }
        run.PLLfreq = 145000000;
        run.SDR.TunedFreq = 145010000.0;
    }
    // Tests may end with the receiver running. It is stopped here, while the simulated devices
    // still exist.
    ~CardRig() { run.Stop(); }
};

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// The point is in the coordinates of the list's viewport, so clicks at it must go to the viewport
// and not to the list widget. The row must exist.
QPoint RowCentre(QListWidget* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

void ClickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

}  // namespace

// Each test first queues a lambda with RunWhenModal and then opens the window with Execute or
// SelCardPupClick. That call blocks until the lambda has closed the window, so the lambda must be
// queued first. What can only be seen while the window is open is copied to locals and compared
// afterwards.
class SelCardWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }
    void init();
    void cleanup();

    void looksAsDesigned();
    void selectsTheConfiguredCard();
    void okWithoutAClickTakesTheFirstCard();
    void cancelLeavesNumberAndName_data();
    void cancelLeavesNumberAndName();
    void aLineStandsForItsOwnDevice();
    void doubleClickChoosesAndCloses();
    void keysChooseAndEnterIsOk();
    void noDevicesClosesAsCancelled();
    void theSameCardFromTheMenuOnlyBeeps();
    void anotherCardWhileRunningRestartsOnIt();
    void anotherCardWhileIdleWaitsForTheNextStart();

  private:
    // The window over rig; counts beeps and run changes.
    void Make(CardRig& r);

    // The form refers to the rig's receiver. Being declared after the rig, it is also destroyed
    // before it.
    std::unique_ptr<CardRig> rig;
    std::unique_ptr<TSelCardForm> form;
    int beeps = 0;
    int runChanges = 0;
};

void SelCardWindowTest::init() {
    beeps = runChanges = 0;
    rig = std::make_unique<CardRig>();
    // The search turns this name into a device number. Headphones is the second line, so a test
    // can tell the configured card from a fallback to the first line.
    rig->run.SDR.OutCardName = Headphones;
    QVERIFY(rig->run.Sound().FindSoundDevices(false, {}));
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->headphones);
    Make(*rig);
}

void SelCardWindowTest::cleanup() {
    // The form goes first because it holds a reference to the receiver inside the rig.
    form.reset();
    rig.reset();
}

void SelCardWindowTest::Make(CardRig& r) {
    form = std::make_unique<TSelCardForm>(TSelCardLinks{
        .Receiver = r.run, .RunChanged = [this] { ++runChanges; }, .Beep = [this] { ++beeps; }});
}

void SelCardWindowTest::looksAsDesigned() {
    // Stays false if the lambda never ran or a check in it failed, since a failing QCOMPARE
    // returns from the lambda only.
    bool checked = false;
    RunWhenModal(form.get(), [&] {
        QCOMPARE(form->geometry(), QRect(100, 200, 400, 235));
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->isModal());
        QCOMPARE(form->Title->text(), QString("Trevix+ - Sound Card selection"));
        QCOMPARE(form->LChooseCardOut->text(), QString("Please Select the Output Sound Card"));
        QCOMPARE(form->OkButt->Caption(), QString("OK"));
        QCOMPARE(form->CancButt->Caption(), QString("Cancel"));
        QCOMPARE(form->CancButt->FontColor(), QColor(0, 0, 0));
        QCOMPARE(form->CardOutBox->count(), 3);
        QCOMPARE(form->CardOutBox->item(0)->text(), QString(Speakers));
        QCOMPARE(form->CardOutBox->item(1)->text(), QString(Headphones));
        QCOMPARE(form->CardOutBox->item(2)->text(), QString(Hdmi));
        // Every control inside the window, the texts not cut off.
        for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(form->rect().contains(w->geometry()), qPrintable(w->objectName()));
        checked = true;
        QTest::keyClick(form->CardOutBox, Qt::Key_Escape);
    });
    QVERIFY(!form->Execute());
    QVERIFY(checked);
}

void SelCardWindowTest::selectsTheConfiguredCard() {
    int selected = -1;
    RunWhenModal(form.get(), [&] {
        selected = form->CardOutBox->currentRow();
        Click(form->OkButt);
    });
    QVERIFY(form->Execute());
    QCOMPARE(selected, 1);
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->headphones);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Headphones));
}

void SelCardWindowTest::okWithoutAClickTakesTheFirstCard() {
    // The form was built in init, while Headphones was configured. With no card configured now,
    // getting Speakers shows that the window reads the receiver state when it opens, not when it
    // is constructed.
    rig->run.SDR.OutDevice = WaveMapper;
    rig->run.SDR.OutCardName.clear();
    RunWhenModal(form.get(), [&] { Click(form->OkButt); });
    QVERIFY(form->Execute());
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->speakers);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Speakers));
}

void SelCardWindowTest::cancelLeavesNumberAndName_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Esc") << true;
}

// The window edits a copy: while it is open and after it is cancelled the receiver state is as
// it was, whatever lines were clicked.
void SelCardWindowTest::cancelLeavesNumberAndName() {
    QFETCH(bool, escape);
    // -5 is no device of the rig, so the comparisons below fail if the lambda did not run.
    int deviceWhileOpen = -5;
    std::string nameWhileOpen;
    int copyDevice = -5;
    RunWhenModal(form.get(), [&] {
        ClickRow(form->CardOutBox, 2);
        ClickRow(form->CardOutBox, 0);
        copyDevice = form->Choice().Device();
        deviceWhileOpen = rig->run.SDR.OutDevice;
        nameWhileOpen = rig->run.SDR.OutCardName;
        if (escape) {
            QTest::keyClick(form->CardOutBox, Qt::Key_Escape);
        } else {
            Click(form->CancButt);
        }
    });
    QVERIFY(!form->Execute());
    QCOMPARE(copyDevice, rig->speakers);
    QCOMPARE(deviceWhileOpen, rig->headphones);
    QCOMPARE(nameWhileOpen, std::string(Headphones));
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->headphones);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Headphones));
    QVERIFY(!form->isVisible());
}

// A device whose name cannot be read is not listed: the lines after it stand for their own
// devices, not for the device numbered as the line.
void SelCardWindowTest::aLineStandsForItsOwnDevice() {
    rig->wave.SetOutputFaults(rig->headphones, TSimFaults{.Name = WaveError});
    QStringList lines;
    RunWhenModal(form.get(), [&] {
        for (int i = 0; i < form->CardOutBox->count(); ++i)
            lines << form->CardOutBox->item(i)->text();
        ClickRow(form->CardOutBox, 1);
        Click(form->OkButt);
    });
    QVERIFY(form->Execute());
    QCOMPARE(lines, (QStringList{Speakers, Hdmi}));
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->hdmi);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Hdmi));
}

void SelCardWindowTest::doubleClickChoosesAndCloses() {
    RunWhenModal(form.get(), [&] {
        QListWidget* list = form->CardOutBox;
        // Both clicks use the same point and so hit the same line. OK is not clicked: the double
        // click alone must accept the window.
        const QPoint at = RowCentre(list, 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    QVERIFY(form->Execute());
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->hdmi);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Hdmi));
}

void SelCardWindowTest::keysChooseAndEnterIsOk() {
    RunWhenModal(form.get(), [&] {
        form->CardOutBox->setFocus();
        QTest::keyClick(form->CardOutBox, Qt::Key_Down);
        QCOMPARE(form->CardOutBox->currentRow(), 2);
        QTest::keyClick(form->CardOutBox, Qt::Key_Return);
    });
    QVERIFY(form->Execute());
    QCOMPARE(rig->run.SDR.OutDevice.load(), rig->hdmi);
}

void SelCardWindowTest::noDevicesClosesAsCancelled() {
    CardRig bare(false);
    // Neither the number nor the name matches a device, so a write by the window would show in the
    // comparisons below.
    bare.run.SDR.OutDevice = 3;
    bare.run.SDR.OutCardName = "Gone";
    Make(bare);
    bool shown = false;
    // Runs only if the window opens after all. It then closes the window, so the test fails
    // instead of waiting in Execute.
    RunWhenModal(form.get(), [&] {
        shown = true;
        form->reject();
    });
    QVERIFY(!form->Execute());
    QVERIFY(!shown);
    QVERIFY(!form->isVisible());
    QCOMPARE(bare.run.SDR.OutDevice.load(), 3);
    QCOMPARE(bare.run.SDR.OutCardName, std::string("Gone"));
    form->SelCardPupClick();
    QCOMPARE(form->LastChange(), TCardChange::Cancelled);
    QCOMPARE(beeps, 0);
    // The form is a member but refers to the local rig, so it must go before bare is destroyed at
    // the end of this function. Leaving it to cleanup would be too late.
    form.reset();
}

void SelCardWindowTest::theSameCardFromTheMenuOnlyBeeps() {
    QVERIFY(rig->run.Start());
    const int run = rig->run.RunNumber();
    RunWhenModal(form.get(), [&] {
        // Clicks away and back again: the card finally chosen decides, not whether lines were
        // clicked.
        ClickRow(form->CardOutBox, 0);
        ClickRow(form->CardOutBox, 1);
        Click(form->OkButt);
    });
    form->SelCardPupClick();
    QCOMPARE(form->LastChange(), TCardChange::SameCard);
    QCOMPARE(beeps, 1);
    QCOMPARE(runChanges, 0);
    // An unchanged run number and a single open show that the receiver was not restarted, not even
    // on the same card.
    QCOMPARE(rig->run.RunNumber(), run);
    QCOMPARE(rig->wave.OutputStats(rig->headphones).Opens, 1);
}

void SelCardWindowTest::anotherCardWhileRunningRestartsOnIt() {
    QVERIFY(rig->run.Start());
    QVERIFY(rig->wave.OutputStats(rig->headphones).IsOpen);
    RunWhenModal(form.get(), [&] {
        ClickRow(form->CardOutBox, 0);
        Click(form->OkButt);
    });
    form->SelCardPupClick();
    QCOMPARE(form->LastChange(), TCardChange::Restarted);
    // The stop and the new start together are reported as one run change.
    QCOMPARE(runChanges, 1);
    QCOMPARE(beeps, 0);
    QVERIFY(rig->run.Running());
    QCOMPARE(rig->run.StartStopCaption, std::string("Stop"));
    QVERIFY(!rig->wave.OutputStats(rig->headphones).IsOpen);
    QVERIFY(rig->wave.OutputStats(rig->speakers).IsOpen);
    QCOMPARE(rig->run.SDR.OutCardName, std::string(Speakers));
    // Comparing the recorded text with an empty string makes a failure print the messages that
    // came.
    QCOMPARE(QString::fromStdString(rig->sink.All()), QString());
}

void SelCardWindowTest::anotherCardWhileIdleWaitsForTheNextStart() {
    RunWhenModal(form.get(), [&] {
        ClickRow(form->CardOutBox, 2);
        Click(form->OkButt);
    });
    form->SelCardPupClick();
    QCOMPARE(form->LastChange(), TCardChange::NextStart);
    QCOMPARE(runChanges, 0);
    QVERIFY(!rig->run.Running());
    // The choice is only stored while the receiver is idle. The card is first opened by the Start
    // below.
    QCOMPARE(rig->wave.OutputStats(rig->hdmi).Opens, 0);
    QVERIFY(rig->run.Start());
    QVERIFY(rig->wave.OutputStats(rig->hdmi).IsOpen);
}

// The class is declared in this source file, so the code moc generates for it is included after
// it, at the end.
TREVIX_QT_TEST_MAIN(SelCardWindowTest, QApplication)
#include "SelCardWindowTest.moc"
