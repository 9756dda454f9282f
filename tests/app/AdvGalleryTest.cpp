// The Advanced window's pictures, into <build>/gallery/adv/*.png: as it opens with a dongle, with
// a split recording loaded and part played (the transport panel), with the calibration panel
// open, and in FM with the squelch and the averaged spectrum on. Each picture is checked for
// what it must show.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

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

class AdvGalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void pictures();

  private:
    QImage Save(TAdvForm& w, const char* name);
    QTemporaryDir dir_;
    testsupport::MessageRecorder sink_;
};

void AdvGalleryTest::initTestCase() {
    InstallWindowFonts();
    QVERIFY(QDir().mkpath(TREVIX_GALLERY_DIR));
}

QImage AdvGalleryTest::Save(TAdvForm& w, const char* name) {
    const QImage image = w.grab().toImage();
    const QString path = QString(TREVIX_GALLERY_DIR) + "/" + name + ".png";
    if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
    return image;
}

void AdvGalleryTest::pictures() {
    const std::string file = dir_.path().toStdString() + "/Trevix+_20140303_140509Z_145800kHz.wav";
    QVERIFY(WriteRecording(file, 1.5, 0.5).size() == 3);

    AdvRig rig(false);
    TAdvForm& w = rig.W();
    rig.Settings.IQfileDir = dir_.path().toStdString();
    w.ApplySettings();
    w.SetCpuLoad(4);
    w.SetDownRatio(1.3331);
    QVERIFY(showAndExpose(w));

    QImage image = Save(w, "advanced");
    QCOMPARE(image.size(), QSize(546, 218));
    QCOMPARE(image.pixelColor(540, 212), QColor(0, 0, 0));

    // A recording loaded and played for a while, then paused.
    rig.NextFile = QString::fromStdString(file);
    QTest::mouseClick(w.InIQfile, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(w.WPanel->isVisible());
    QTest::mouseClick(w.WStart, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(QTest::qWaitFor([&] { return rig.Reader.PlayedFraction() > 0.45; }, 20000));
    QTest::mouseClick(w.WPause, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY_WITH_TIMEOUT(w.WTrack->Position() >= 45, 5000);
    image = Save(w, "advanced-transport");
    // The bar's lime fill reaches past the middle of its length.
    const QRect bar = w.WTrack->BarRect().translated(w.WTrack->mapTo(&w, QPoint(0, 0)));
    QVERIFY(bar.width() > w.WTrack->width() * 4 / 10);
    QCOMPARE(image.pixelColor(bar.left() + 2, bar.center().y()), QColor(0, 255, 0));
    QCOMPARE(w.WavName->text(), QString("Trevix+_20140303_140509Z_145800kHz.wav"));
    QVERIFY(w.WavTime->text().startsWith("Mar 3, 2014 - 14:05:"));

    // The calibration panel, reset, with a frequency typed in.
    rig.SDR.TunedFreq = 145805000.0;
    QTest::mouseClick(w.Calib, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(w.Reset, Qt::LeftButton, {}, QPoint(10, 10));
    w.ActualFreq->selectAll();
    QTest::keyClicks(w.ActualFreq, "145,805,120");
    image = Save(w, "advanced-calibration");
    QVERIFY(w.CalibPanel->isVisible());
    QCOMPARE(w.Calib->x(), 275);
    QVERIFY(w.Apply->isVisible());
    QTest::mouseClick(w.Calib, Qt::LeftButton, {}, QPoint(10, 10));

    // FM: the squelch and its level, the averaged spectrum and its offset, the ratio locked.
    rig.SDR.Mode = ModeFM;
    QTest::mouseClick(w.Squelch, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(w.AvgSpec, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(w.Lock, Qt::LeftButton, {}, QPoint(10, 10));
    image = Save(w, "advanced-fm-squelch-average");
    QVERIFY(w.SQLevel->isVisible());
    QVERIFY(w.Offs->isVisible());
    QCOMPARE(w.Lock->Caption(), QString("Locked"));
    QVERIFY(sink_.Warnings().empty());
}

TREVIX_QT_TEST_MAIN(AdvGalleryTest, QApplication)
#include "AdvGalleryTest.moc"
