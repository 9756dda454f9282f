// Pictures of the main window's frequency and mode controls on a bare 726 x 218 black form, in a
// few states, into <build>/gallery/panels/*.png, for people to look at.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include "PanelsRig.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/GradGauge.h"
#include "controls/SevenSegDisp.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"

class PanelsGalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        InstallWindowFonts();
        QVERIFY(QDir().mkpath(TREVIX_GALLERY_DIR));
    }
    void pictures();

  private:
    static void Save(QWidget& form, const char* name) {
        const QImage image = form.grab().toImage();
        QVERIFY(image.save(QString(TREVIX_GALLERY_DIR) + "/" + name + ".png"));
    }
};

void PanelsGalleryTest::pictures() {
    PanelsRig rig;
    rig.form.move(0, 0);
    QVERIFY(showAndExpose(rig.form));
    auto& f = *rig.freq;
    auto& m = *rig.modes;

    // USB at 7,100,000 Hz as a new window shows it.
    Save(rig.form, "usb-idle");

    // The mouse on D3: selected in lime, the hints shown; the blanker and denoiser on.
    QTest::mouseMove(f.D[3], f.D[3]->rect().center());
    QTest::mouseClick(m.NBlanker, Qt::LeftButton, {}, m.NBlanker->rect().center());
    QTest::mouseClick(m.Denoiser, Qt::LeftButton, {}, m.Denoiser->rect().center());
    Save(rig.form, "hover-d3-blanker-denoiser");

    // ECSS, carrier locked, upper sideband; AGC fast, muted, CW peak on, at 145,950,000 Hz.
    QTest::mouseMove(&rig.form, QPoint(300, 150));
    m.bECSSClick();
    m.bECSSClick();
    m.bECSSClick();
    rig.sdr.CarrierLocked = true;
    rig.sdr.TunedFreq = 145950000.0;
    rig.main.FreqDisplayDirty = true;
    m.AGCFastClick();
    m.MuteClick();
    m.CWPeakClick();
    m.LBlankerClick();
    f.ApplicationIdle();
    Save(rig.form, "ecss-locked-upper-fast-muted");

    // Direct entry in progress.
    QTest::keyClick(&rig.form, Qt::Key_Space);
    QTest::keyClicks(f.FreqIn, "7100");
    Save(rig.form, "direct-entry");
    QTest::keyClick(f.FreqIn, Qt::Key_Return);

    // FM at 999 Hz shown as the digits would (only D2 ... D0), volume and threshold moved.
    m.bFMClick();
    rig.sdr.TunedFreq = 999.0;
    rig.main.FreqDisplayDirty = true;
    f.ApplicationIdle();
    QTest::mouseClick(m.Volume, Qt::LeftButton, {}, QPoint(100, 8));
    QTest::mouseClick(m.AGCThr, Qt::LeftButton, {}, QPoint(80, 8));
    Save(rig.form, "fm-999-hz");
}

TREVIX_QT_TEST_MAIN(PanelsGalleryTest, QApplication)
#include "PanelsGalleryTest.moc"
