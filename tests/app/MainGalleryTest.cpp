// Pictures of the main window as the program shows it, into TREVIX_GALLERY_DIR (<build>/gallery/
// main/*.png): with the emulated dongle in each mode, without a dongle (with and after the
// warning), rolled down, the settings menu open, the gain panels. Each picture is also checked
// for what must be in it.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

#include "ProgramRig.h"
#include "app/MainModeControls.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/ModeButt.h"
#include "controls/MultiSlider.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"
#include "tests/support/TempFolder.h"

using namespace apptest;

namespace {

QString Out(const QString& name) { return QString(TREVIX_GALLERY_DIR) + "/" + name + ".png"; }

// The main window with the top-level windows over it (a menu, a box) where they are on screen.
QImage Composite(TMainForm& w, std::initializer_list<QWidget*> over) {
    QRect area(w.mapToGlobal(QPoint(0, 0)), w.size());
    for (QWidget* o : over) area |= QRect(o->mapToGlobal(QPoint(0, 0)), o->size());
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    QPainter p(&image);
    p.drawPixmap(w.mapToGlobal(QPoint(0, 0)) - area.topLeft(), w.grab());
    for (QWidget* o : over) p.drawPixmap(o->mapToGlobal(QPoint(0, 0)) - area.topLeft(), o->grab());
    return image;
}

bool Save(const QImage& image, const QString& name) { return image.save(Out(name)); }

}  // namespace

class MainGalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        InstallWindowFonts();
        QDir().mkpath(TREVIX_GALLERY_DIR);
    }

    void withTheDongleInEachMode() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        TMainForm& w = rig.Form();
        const std::pair<int32_t, const char*> modes[] = {{ModeAM, "am"},   {ModeECSS, "ecss"},
                                                         {ModeLSB, "lsb"}, {ModeUSB, "usb"},
                                                         {ModeCW, "cw"},   {ModeFM, "fm"}};
        QTest::mouseClick(w.StartStop, Qt::LeftButton);
        QVERIFY(rig.program->Receiver->Running());
        for (const auto& [mode, name] : modes) {
            TModeButt* b = w.ModeControls->ModeButton(mode);
            QTest::mouseClick(b, Qt::LeftButton);
            QCOMPARE(rig.program->SDR.Mode.load(), mode);
            RunFor(150);
            rig.clock.Advance(1000);
            RunFor(100);
            const QImage shot = w.grab().toImage();
            QCOMPARE(shot.size(), QSize(726, 218));
            // The running button's red face in the middle of StartStop.
            const QPoint stop = w.StartStop->mapTo(&w, w.StartStop->rect().center());
            const QColor face = shot.pixelColor(stop + QPoint(-25, 0));
            QVERIFY2(face.red() > 2 * face.green() && face.red() > 80, qPrintable(face.name()));
            // The mode's button is the one down (its "ON" picture differs from the others').
            QVERIFY(w.ModeControls->ModeButton(mode)->Down());
            QVERIFY(Save(shot, QString("main-dongle-%1").arg(name)));
        }
        QVERIFY(Save(rig.program->Spectrum->grab().toImage(), "spectrum-beside-main"));
        QTest::mouseClick(w.StartStop, Qt::LeftButton);
    }

    void gainPanels() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        TMainForm& w = rig.Form();
        QTest::mouseMove(&w, w.LNA->geometry().center());
        QVERIFY(RunUntil([&] { return w.LNApanel->isVisible(); }, 2000));
        QVERIFY(Save(w.grab().toImage(), "main-lna-panel"));
        QTest::mouseMove(&w, QPoint(300, 5));
        QTest::mouseMove(&w, w.IFamp->geometry().center());
        QVERIFY(RunUntil([&] { return w.IFGain->isVisible(); }, 2000));
        QVERIFY(Save(w.grab().toImage(), "main-ifgain-slider"));
    }

    void withoutADongle() {
        ProgramRig rig({.Dongle = false});
        QVERIFY(rig.Show());
        TMainForm& w = rig.Form();
        QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }));
        QVERIFY(Save(Composite(w, {rig.Messages().CurrentBox()}), "main-no-dongle-warning"));
        QVERIFY(rig.CloseBox());
        RunFor(100);
        QVERIFY(!w.StartStop->isVisible());
        const QImage shot = w.grab().toImage();
        // Where StartStop would be, the window's black.
        const QPoint start = w.StartStop->mapTo(&w, w.StartStop->rect().center());
        QCOMPARE(shot.pixelColor(start + QPoint(-25, 0)), QColor(Qt::black));
        QVERIFY(Save(shot, "main-no-dongle"));
    }

    void rolled() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        TMainForm& w = rig.Form();
        QTest::mouseClick(w.Roll, Qt::LeftButton);
        QVERIFY(w.Rolled);
        RunFor(50);
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.height(), TMainForm::RolledHeight);
        QVERIFY(Save(shot, "main-rolled"));
    }

    void demo() {
        testsupport::TempFolder folder{"trevix-demo"};
        TFixedCpuTimes cpu;
        testsupport::ManualTimerClock clock;
        TProgramOptions o;
        o.Demo = true;
        o.DemoSilentOutput = true;
        o.Folder = folder.Path();
        o.CpuTimes = &cpu;
        o.HourClock = &clock;
        TProgram p(o);
        p.MainForm->Hooks.Quit = [] {};
        p.MainForm->Hooks.SelectOutputCard = [] {};  // no card window at the first start
        p.Show();
        QVERIFY(QTest::qWaitForWindowExposed(p.MainForm.get()));
        QTest::mouseClick(p.MainForm->StartStop, Qt::LeftButton);
        QVERIFY(p.Receiver->Running());
        RunFor(3000);
        QVERIFY(Save(p.MainForm->grab().toImage(), "main-demo"));
        QVERIFY(Save(p.Spectrum->grab().toImage(), "spectrum-demo"));
        p.MainForm->close();
    }

    void settingsMenuOpen() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        TMainForm& w = rig.Form();
        // Higher on the screen, so that the menu opens where it is asked to.
        w.move(0, 0);
        QTest::mouseClick(w.Settings, Qt::LeftButton);
        QVERIFY(w.SettingsPopUp->isVisible());
        RunFor(100);
        QCOMPARE(w.SettingsPopUp->pos(), w.frameGeometry().topLeft() + QPoint(470, 47));
        const QImage shot = Composite(w, {w.SettingsPopUp});
        // The command panel is hidden while the menu is open: the Settings button's place,
        // left of the menu, is black.
        QCOMPARE(shot.pixelColor(430, 150), QColor(Qt::black));
        QVERIFY(Save(shot, "main-settings-menu"));
        w.SettingsPopUp->close();
    }
};

TREVIX_QT_TEST_MAIN(MainGalleryTest, QApplication)
#include "MainGalleryTest.moc"
