// The settings menu's small windows in the whole program (the dongle emulator, simulated sound
// devices, real events): "Channel Skew Calibration..." opens the I/Q balancing window over the
// receiver's values and the output's mute flag, "Select Output Sound Card..." restarts a running
// receiver on the card chosen (and only beeps for the same card), the card window opens at
// start-up when no card is configured, "About Trevix+ ..." shows the About box.
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/NakedSlider.h"
#include "tests/app/ProgramRig.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"
#include "tests/display/QtUnderTsan.h"

using namespace apptest;

namespace {

constexpr const char* HeadphonesName = "Headphones (simulated)";

// Opens the settings menu with the Settings button and clicks the item, as the user does.
void ChooseMenuItem(TMainForm& w, QAction* item) {
    QTest::mouseClick(w.Settings, Qt::LeftButton);
    QVERIFY(w.SettingsPopUp->isVisible());
    QVERIFY(item->isEnabled());
    QTest::mouseClick(w.SettingsPopUp, Qt::LeftButton, {},
                      w.SettingsPopUp->actionGeometry(item).center());
}

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

}  // namespace

class SmallWindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }
    void balancingWindowFromTheMenu();
    void cardWindowFromTheMenuRestartsTheRun();
    void cardWindowAtStartWhenNoCardIsConfigured();
    void aboutBoxFromTheMenu();
};

void SmallWindowsTest::balancingWindowFromTheMenu() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TProgram& p = *rig.program;
    TSkewForm& form = *p.SkewForm;
    p.SDR.Skew = 0.0123f;
    ChooseMenuItem(rig.Form(), rig.Form().ChanSkew);
    QVERIFY(RunUntil([&] { return form.isVisible(); }, 3000));
    QCOMPARE(form.PhaseSlider->Position(), 12);
    QCOMPARE(form.LPhase->text(), QString("0.705 Deg."));
    QVERIFY(p.SW.Muted);
    QTest::mouseClick(form.PhaseSlider, Qt::LeftButton, {},
                      QPoint(form.PhaseSlider->ValueToPixel(-50), form.PhaseSlider->height() / 2));
    QCOMPARE(p.SDR.Skew.load(), -0.05f);
    Click(form.CancButt);
    QVERIFY(!form.isVisible());
    QVERIFY(p.SDR.Skew.load() == 0.0123f);
    QVERIFY(!p.SW.Muted);
}

void SmallWindowsTest::cardWindowFromTheMenuRestartsTheRun() {
    ProgramRig rig;
    const int headphones = rig.wave.AddOutputDevice({HeadphonesName, 0.0, 0});
    QVERIFY(rig.Show());
    TProgram& p = *rig.program;
    TMainForm& w = rig.Form();
    QCOMPARE(rig.cardWindows, 1);      // nothing configured in the fresh folder
    p.SDR.OutCardName = SpeakersName;  // as a device search finds it
    p.SDR.OutDevice = 0;
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(p.Receiver->Running());
    QVERIFY(rig.wave.OutputStats(0).IsOpen);

    // The card in use again: a beep, the run goes on.
    TSelCardForm& form = *p.SelCardForm;
    const int run = p.Receiver->RunNumber();
    RunWhenModal(&form, [&] { Click(form.OkButt); });
    ChooseMenuItem(w, w.SelCardPup);
    QVERIFY(RunUntil([&] { return form.LastChange() == TCardChange::SameCard; }, 5000));
    QCOMPARE(rig.beeps, 1);
    QCOMPARE(p.Receiver->RunNumber(), run);

    // Another card: the run stops and starts again on it.
    RunWhenModal(&form, [&] {
        QTest::mouseClick(form.CardOutBox->viewport(), Qt::LeftButton, {},
                          form.CardOutBox->visualItemRect(form.CardOutBox->item(1)).center());
        Click(form.OkButt);
    });
    ChooseMenuItem(w, w.SelCardPup);
    QVERIFY(RunUntil([&] { return form.LastChange() == TCardChange::Restarted; }, 5000));
    QVERIFY(p.Receiver->Running());
    QCOMPARE(p.Receiver->RunNumber(), run + 1);
    QCOMPARE(p.SDR.OutCardName, std::string(HeadphonesName));
    QVERIFY(!rig.wave.OutputStats(0).IsOpen);
    QVERIFY(rig.wave.OutputStats(headphones).IsOpen);
    QCOMPARE(w.StartStop->Caption(), QString("Stop"));
    QCOMPARE(rig.beeps, 1);
}

void SmallWindowsTest::cardWindowAtStartWhenNoCardIsConfigured() {
    ProgramRig rig;
    rig.wave.AddOutputDevice({HeadphonesName, 0.0, 0});
    TProgram& p = *rig.program;
    rig.Form().Hooks.SelectOutputCard = [&p] { p.SelCardForm->Execute(); };
    TSelCardForm& form = *p.SelCardForm;
    QStringList lines;
    RunWhenModal(&form, [&] {
        for (int i = 0; i < form.CardOutBox->count(); ++i)
            lines << form.CardOutBox->item(i)->text();
        // A double click: press and release, then the second press.
        const QPoint at = form.CardOutBox->visualItemRect(form.CardOutBox->item(1)).center();
        QTest::mouseClick(form.CardOutBox->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form.CardOutBox->viewport(), Qt::LeftButton, {}, at);
    });
    QVERIFY(rig.Show());
    QCOMPARE(lines, (QStringList{SpeakersName, HeadphonesName}));
    QCOMPARE(p.SDR.OutCardName, std::string(HeadphonesName));
    QCOMPARE(p.SDR.OutDevice.load(), 1);
    QVERIFY(rig.Form().HourTimer->Enabled());  // the start-up went on after the window
    // The choice is what the settings file keeps.
    rig.Form().close();
    QVERIFY(RunUntil([&] { return rig.quits == 1; }, 5000));
    QFile ini(QString::fromStdString(rig.SettingsFile()));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains(QByteArray("OutputSoundCard=") + HeadphonesName));
}

void SmallWindowsTest::aboutBoxFromTheMenu() {
    ProgramRig rig;
    QVERIFY(rig.Show());
    TAboutBox& box = *rig.program->AboutBox;
    ChooseMenuItem(rig.Form(), rig.Form().About);
    QVERIFY(RunUntil([&] { return box.isVisible(); }, 3000));
    QCOMPARE(box.Version->text(), QString("Version 1.0q"));
    QVERIFY(!box.isModal());
    QTest::mouseClick(box.OKButton, Qt::LeftButton);
    QVERIFY(!box.isVisible());
}

TREVIX_QT_TEST_MAIN(SmallWindowsTest, QApplication)
#include "SmallWindowsTest.moc"
