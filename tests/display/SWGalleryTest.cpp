// The spectrum window over a running receiver that plays a band of known signals: pictures of
// the window for people to look at (<build>/gallery/sw/*.png) and the checks that the picture
// shows the signals where they are: spectrum only, waterfall only, both, every zoom factor, the
// averaged trace, the S-meter, an I/Q recording running and an MP3 recording paused.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <cmath>

#include "QtUnderTsan.h"
#include "SWWindowRig.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/NakedSlider.h"
#include "controls/WFall.h"
#include "display/Palette.h"
#include "display/SMeterDial.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"

using namespace swtest;

class SWGalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void spectrumOnly();
    void waterfallOnly();
    void spectrumOverWaterfall();
    void everyZoom();
    void averagedTrace();
    void plotWiderThanTheFFT();
    void sMeter();
    void recordingRunning();

  private:
    TSW& W() { return rig->Window(); }
    // Lets the display thread make `frames` more frames, painting as they come, then paints
    // once more (the checks compare the picture with the traces that paint drew).
    bool WaitFrames(int frames);
    void Save(const QString& name);
    // The plot column of a frequency, and the row of the live trace there.
    int ColumnOf(double hz) const;
    int TraceRowAt(int x);

    QTemporaryDir dir_;
    QString gallery_;
    RecordingSink sink_;
    std::unique_ptr<TSpectrumRig> rig;
};

void SWGalleryTest::initTestCase() {
    InstallWindowFonts();
    QVERIFY(dir_.isValid());
    gallery_ = QString::fromUtf8(TREVIX_GALLERY_DIR);
    QVERIFY(QDir().mkpath(gallery_));
    const std::string file = dir_.filePath("band.wav").toStdString();
    QVERIFY(WriteBandFile(file, 2.0));
    TSpectrumOptions o = TestOptions(file, dir_.path().toStdString() + "/");
    rig = std::make_unique<TSpectrumRig>(o);
    std::string error;
    QVERIFY2(rig->Open(error), error.c_str());
    W().WF1Speed->SetPosition(TSWState::WF1SpeedMax);  // a frame every 4 ms
    W().move(0, 0);
    QVERIFY(showAndExpose(W()));
    QVERIFY(rig->Start());
    QVERIFY(WaitFrames(200));
}

void SWGalleryTest::cleanupTestCase() {
    if (rig) rig->Stop();
    rig.reset();
}

bool SWGalleryTest::WaitFrames(int frames) {
    TProcessFF1* display = rig->Receiver->ProcessFF1();
    if (display == nullptr) return false;
    const int64_t until = display->Frames + frames;
    QElapsedTimer clock;
    clock.start();
    while (display->Frames < until) {
        if (clock.elapsed() > 90000) return false;
        QTest::qWait(20);
    }
    QTest::qWait(120);  // two timer ticks
    W().FormPaint();
    return true;
}

void SWGalleryTest::Save(const QString& name) {
    const QPixmap shot = W().grab();
    QVERIFY(shot.save(gallery_ + "/" + name + ".png"));
}

int SWGalleryTest::ColumnOf(double hz) const {
    return int(std::lround((hz - rig->SW.ViewLeftFreq) / rig->SW.HzPerPixel));
}

int SWGalleryTest::TraceRowAt(int x) {
    // The highest point within two columns: a line's peak falls on one column or the next.
    const std::vector<TPoint>& trace = W().PaintedTrace();
    const int n = int(trace.size());
    int row = -1;
    for (int c = std::max(0, x - 2); c <= std::min(n - 1, x + 2); ++c) {
        if (row < 0 || trace[c].Y < row) row = trace[c].Y;
    }
    return row;
}

// Gradient, grid, trace; the signals stand well above the noise floor at their columns.
void SWGalleryTest::spectrumOnly() {
    QVERIFY(WaitFrames(50));
    Save("spectrum");
    const int noiseRow = TraceRowAt(ColumnOf(CentreHz - 70000));
    for (double offset : {-40000.0, -20000.0, 50000.0}) {
        const int row = TraceRowAt(ColumnOf(CentreHz + offset));
        QVERIFY2(row < noiseRow - 40,
                 qPrintable(QString("%1: %2 vs %3").arg(offset).arg(row).arg(noiseRow)));
    }
    // The background is the gradient where nothing is drawn: bluer and darker downwards.
    const QImage plot = W().PlotBitmap;
    const QColor top = plot.pixelColor(5, 2), bottom = plot.pixelColor(5, plot.height() - 3);
    QVERIFY(top.blue() > bottom.blue());
}

void SWGalleryTest::waterfallOnly() {
    W().SpectrumClick();  // off
    W().WFallClick();     // on
    QVERIFY(WaitFrames(400));
    Save("waterfall");
    // The AM station's column is brighter in the waterfall than the noise beside it.
    const QImage plot = W().PlotBitmap;
    const int y = plot.height() - 20;
    const QColor station = plot.pixelColor(ColumnOf(CentreHz - 40000), y);
    const QColor noise = plot.pixelColor(ColumnOf(CentreHz - 70000), y);
    QVERIFY2(station.lightness() > noise.lightness() + 40,
             qPrintable(QString("%1 vs %2").arg(station.lightness()).arg(noise.lightness())));
}

void SWGalleryTest::spectrumOverWaterfall() {
    W().SpectrumClick();  // on again, over the waterfall
    QVERIFY(W().SpectrumOn && W().WaterfallOn);
    QVERIFY(WaitFrames(100));
    Save("both");
    // The live trace is yellow over the waterfall.
    const QImage plot = W().PlotBitmap;
    const std::vector<TPoint>& trace = W().PaintedTrace();
    const int n = int(trace.size());
    int yellow = 0;
    for (int x = 0; x < n; x += 5) {
        const int y = trace[x].Y;
        if (y >= 0 && y < plot.height() && plot.pixel(x, y) == qRgb(255, 255, 0)) ++yellow;
    }
    QVERIFY2(yellow > n / 5 / 2, qPrintable(QString::number(yellow)));
}

void SWGalleryTest::everyZoom() {
    for (int zoom : {1, 2, 4, 8, 16}) {
        W().ZoomClick(zoom);
        QVERIFY(WaitFrames(400));
        Save(QString("zoom%1").arg(zoom));
        QCOMPARE(rig->Span.ViewRightFreq - rig->SW.ViewLeftFreq, 192000 / zoom);
        // The two-tone signal 5 kHz above the centre (the tuned frequency's band) is in view
        // at every zoom.
        const int x = ColumnOf(CentreHz + 5000 + 1000);
        QVERIFY(x >= 0 && x < W().PlotWidth);
    }
    W().ZoomClick(1);
}

void SWGalleryTest::averagedTrace() {
    // Spectrum only, where the averaged trace is drawn.
    if (W().WaterfallOn) W().WFallClick();
    if (!W().SpectrumOn) W().SpectrumClick();
    W().AverageOn = true;
    QVERIFY(WaitFrames(300));
    Save("average");
    const std::vector<TPoint>& avg = W().PaintedAvgTrace();
    const int n = int(avg.size());
    QCOMPARE(n, W().PlotWidth);
    // The long average is drawn in silver.
    const QImage plot = W().PlotBitmap;
    int silver = 0;
    for (int x = 0; x < n; x += 3) {
        const int y = avg[x].Y;
        if (y >= 0 && y < plot.height() && plot.pixel(x, y) == qRgb(192, 192, 192)) ++silver;
    }
    QVERIFY2(silver > n / 3 / 4, qPrintable(QString::number(silver)));
}

// A plot of 2953 columns, wider than the 2048 bins across it: every column has its trace
// point and its waterfall pixel, and the signals are where they are on the narrow plot.
void SWGalleryTest::plotWiderThanTheFFT() {
    if (!W().WaterfallOn) W().WFallClick();
    W().resize(3000, 484);
    QTRY_COMPARE(W().WF1->width(), 2953);
    QVERIFY(WaitFrames(400));
    QCOMPARE(int(W().PaintedTrace().size()), 2953);
    QCOMPARE(rig->SW.WaterfallBitmap.Width(), 2953);
    const int noiseRow = TraceRowAt(ColumnOf(CentreHz - 70000));
    QVERIFY(TraceRowAt(ColumnOf(CentreHz - 40000)) < noiseRow - 40);
    QVERIFY(TraceRowAt(ColumnOf(CentreHz + 50000)) < noiseRow - 40);
    // The newest waterfall line reaches the right end of the plot.
    const QImage plot = W().PlotBitmap;
    const QRgb fill = PaletteArgb32(BuildWaterfallPalette()[WaterfallFillIndex()]);
    int written = 0;
    for (int x = 2900; x < 2953; ++x) written += plot.pixel(x, plot.height() - 1) != fill;
    QVERIFY2(written > 40, qPrintable(QString::number(written)));
    Save("wide");
    W().resize(882, 484);
}

// The dial follows the receiver's S-meter at each timer tick; the two-tone signal in the USB
// passband moves it off its rest.
void SWGalleryTest::sMeter() {
    W().SetSMeterVisible(true);
    QVERIFY(WaitFrames(100));
    QVERIFY(W().SMeter->isVisible());
    QTRY_VERIFY(SMeterDialPosition(W().SMeter) > 0);
    Save("smeter");
}

// An I/Q recording running (red record button, yellow " Pause") beside a paused MP3 recording
// (grey record button, red " Resume"), both writing into the test's folder.
void SWGalleryTest::recordingRunning() {
    W().SetSMeterVisible(false);
    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(W().MP3pause, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 2);
    QCOMPARE(int(rig->SW.MP3RecState), 1);
    QVERIFY(WaitFrames(100));
    Save("recording");
    // The captions fit their buttons.
    for (TFreeButton* b : {W().RecIQ, W().RecMP3, W().IQpause, W().MP3pause}) {
        QVERIFY2(QFontMetrics(b->font()).horizontalAdvance(b->Caption()) <= b->width(),
                 qPrintable(b->Caption()));
    }
    QTest::mouseClick(W().MP3pause, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 0);
    QCOMPARE(int(rig->SW.MP3RecState), 0);
}

TREVIX_QT_TEST_MAIN(SWGalleryTest, QApplication)
#include "SWGalleryTest.moc"
