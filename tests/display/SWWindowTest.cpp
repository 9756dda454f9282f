// The spectrum window with real mouse events on its controls, over a receiver set up to play a
// band recording (not started: these are about the window and its model): clicks on the plot
// tune, passband thumbs set the demodulator's edges, a right click recentres, the zoom labels
// colour themselves and set the span, a resize clears the waterfall, the recording buttons
// switch their states and looks.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <csignal>

#include "QtUnderTsan.h"
#include "SWWindowRig.h"
#include "controls/DRLabel.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/HScale.h"
#include "controls/MultiSlider.h"
#include "controls/Pictures.h"
#include "controls/WFall.h"
#include "display/Palette.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"

using namespace swtest;

class SWWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void looksAsDesigned();
    void clickOnThePlotTunesToThePixel_data();
    void clickOnThePlotTunesToThePixel();
    void passbandThumbDragSetsTheEdges_data();
    void passbandThumbDragSetsTheEdges();
    void rightClickRecentres();
    void rightClickOnThePassbandDoesNothing();
    void pressOnThePassbandStartsADragWhateverTheTimerSaw();
    void dragsEndOnHideAndOnALostRelease();
    void leftScaleDragWithoutADongleMovesViewBandAndDongle();
    void zoomLabels_data();
    void zoomLabels();
    void resizeClearsTheWaterfall();
    void plotWidthIsCapped();
    void paintingMatchesTheDirectDrawing_data();
    void paintingMatchesTheDirectDrawing();
    void recordingButtons();
    void recordingFileThatCannotBeCreated();
    void recordNamesFromTheClockAndTheDongle();
    void recordingWhoseHeaderCannotBeWrittenLeavesNoFile();

  private:
    TSW& W() { return rig->Window(); }

    QTemporaryDir dir_;
    std::string file_;
    RecordingSink sink_;
    std::unique_ptr<TSpectrumRig> rig;
};

void SWWindowTest::initTestCase() {
    InstallWindowFonts();
    QVERIFY(dir_.isValid());
    file_ = dir_.filePath("band.wav").toStdString();
    QVERIFY(WriteBandFile(file_, 0.5));
}

void SWWindowTest::init() {
    rig = std::make_unique<TSpectrumRig>(TestOptions(file_, dir_.path().toStdString() + "/"));
    std::string error;
    QVERIFY2(rig->Open(error), error.c_str());
    W().move(0, 0);
    QVERIFY(showAndExpose(W()));
}

void SWWindowTest::cleanup() { rig.reset(); }

// Sizes, captions, colours and fonts of the designed window.
void SWWindowTest::looksAsDesigned() {
    QCOMPARE(W().windowTitle(), QString("Trevix+ Version 1.0q - Spectrum and Waterfall"));
    QVERIFY(W().windowFlags() & Qt::Tool);
    QCOMPARE(W().size(), QSize(882, 484));
    QCOMPARE(W().WF1->geometry(), QRect(22, 24, 835, 351));
    QCOMPARE(W().FF1Scale->geometry(), QRect(22, 375, 835, 27));
    QCOMPARE(W().PassBand->geometry(), QRect(22, 399, 835, 13));
    QCOMPARE(W().Gain->geometry(), QRect(1, 20, 19, 382));
    QCOMPARE(W().Level->geometry(), QRect(852, 20, 19, 382));
    QCOMPARE(W().Contrast->geometry(), QRect(6, 2, 357, 19));
    QCOMPARE(W().Brightness->geometry(), QRect(509, 2, 357, 19));
    QCOMPARE(W().Spectrum->Caption(), QString("SP"));
    QCOMPARE(W().WFall->Caption(), QString("WF"));
    QCOMPARE(W().LGain->text(), QString("Gain"));
    QCOMPARE(W().LLevel->text(), QString("Base"));
    QCOMPARE(W().LContrast->text(), QString("Contr."));
    QCOMPARE(W().LBrightness->text(), QString("Bright."));
    QCOMPARE(W().LWF1Speed->text(), QString("Speed"));
    QCOMPARE(W().LZoom->text(), QString("Zoom"));
    QCOMPARE(W().LRecord->text(), QString("Record"));
    QCOMPARE(W().Info->text(), QString("Mouse wheel step = 1000 Hz"));
    QCOMPARE(W().LTuned->text(), QString("Tuned at 7,105,000 Hz"));
    QCOMPARE(W().LoHiDisplay->text(), QString("LoCut 220 Hz, HiCut 2800 Hz"));
    QCOMPARE(W().palette().color(QPalette::Window), QColor(31, 41, 57));
    QCOMPARE(W().WF1->BackColor(), QColor(71, 98, 131));
    QCOMPARE(W().FF1Scale->Color(), QColor(218, 232, 241));
    QVERIFY(!W().SMeter->isVisible());
    QVERIFY(W().IQpause->isHidden());
    QVERIFY(W().MP3pause->isHidden());
    // Tahoma at the pixel heights asked for, and no caption wider than its place.
    QCOMPARE(W().Z1->font().family(), QString("Tahoma"));
    if (InstallWindowFonts()) QCOMPARE(QFontInfo(W().Z1->font()).family(), QString("Tahoma"));
    QVERIFY(QFontInfo(W().Z1->font()).bold());
    QCOMPARE(QFontInfo(W().Z1->font()).pixelSize(), 16);
    QCOMPARE(QFontInfo(W().LTuned->font()).pixelSize(), 11);
    for (TDRLabel* z : {W().Z1, W().Z2, W().Z4, W().Z8, W().Z16}) {
        QVERIFY2(QFontMetrics(z->font()).horizontalAdvance(z->Caption()) <= z->width(),
                 qPrintable(z->Caption()));
    }
    QVERIFY(W().LZoom->x() + W().LZoom->width() <= W().Panel1->x());
    QVERIFY(W().LContrast->x() + W().LContrast->width() <= W().LBrightness->x());
    QVERIFY(W().LBrightness->x() + W().LBrightness->width() <= W().Brightness->x());
    QVERIFY(W().LRecord->x() + W().LRecord->width() <= W().RecIQ->x());
}

void SWWindowTest::clickOnThePlotTunesToThePixel_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("align");
    QTest::addColumn<double>("tuned");
    // View 7004000 ... 7196000 over 835 pixels: 229.94 Hz a pixel.
    const double hzPerPixel = 192000.0 / 835.0;
    QTest::newRow("snapped to the kHz") << 100 << true << 7027000.0;  // 6 Hz below it
    QTest::newRow("not snapped") << 100 << false << 7004000.0 + 100 * hzPerPixel;
    QTest::newRow("418 Hz above a kHz") << 702 << true << 7004000.0 + 702 * hzPerPixel;
}

void SWWindowTest::clickOnThePlotTunesToThePixel() {
    QFETCH(int, x);
    QFETCH(bool, align);
    QFETCH(double, tuned);
    rig->Span.AlignTokHz = align;
    QTest::mouseClick(W().WF1, Qt::LeftButton, {}, QPoint(x, 200));
    QVERIFY(std::fabs(rig->SDR.TunedFreq - tuned) < 1e-6);
    QCOMPARE(int(rig->SW.TunedPixel), x);
    QVERIFY(!rig->Span.PassbandDrag);
}

void SWWindowTest::passbandThumbDragSetsTheEdges_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rightThumb");
    QTest::addColumn<int>("pixels");
    QTest::newRow("USB upper edge out") << int(ModeUSB) << true << 20;
    QTest::newRow("USB lower edge below the carrier") << int(ModeUSB) << false << -60;
    QTest::newRow("LSB upper edge in") << int(ModeLSB) << true << -5;
    QTest::newRow("AM lower edge out, symmetric") << int(ModeAM) << false << -10;
    QTest::newRow("AM upper edge far out") << int(ModeAM) << true << 200;
}

// The thumb is dragged with the mouse; the edges follow the slider's pixel geometry and the
// passband rules: USB from the tuned frequency T up to T + 12000, LSB down to T - 12000, the
// symmetric modes T -/+ d with d the moved thumb's distance (at most 12000).
void SWWindowTest::passbandThumbDragSetsTheEdges() {
    QFETCH(int, mode);
    QFETCH(bool, rightThumb);
    QFETCH(int, pixels);
    rig->SDR.Mode = mode;
    rig->Span.UpdatePassbandDisplay();
    TMultiSlider* slider = W().PassBand;
    const double t = rig->SDR.TunedFreq;
    const int from = slider->GetWindowCoord(rightThumb ? slider->PosRight() : slider->PosLeft());
    const int to = from + pixels;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(from, 6));
    QTest::mouseMove(slider, QPoint(to, 6));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(to, 6));

    const double edge = std::clamp(slider->GetSliderPos(to), 0.0, 1.0) * 192000.0 + 7004000.0;
    int32_t lo = 0, hi = 0;  // ModeLoEdge, ModeHiEdge
    int32_t passLow = 0, passHigh = 0;
    auto whole = [](double hz) { return int32_t(std::fabs(std::trunc(hz))); };
    if (mode == ModeUSB) {
        lo = rightThumb ? 220 : whole(std::max(edge, t) - t);
        hi = rightThumb ? whole(std::min(edge, t + 12000.0) - t) : 2800;
        passLow = lo;
        passHigh = hi;
    } else if (mode == ModeLSB) {
        lo = 2800;
        hi = whole(t - std::min(edge, t));
        passLow = hi;
        passHigh = lo;
    } else {
        const double d = rightThumb ? std::max(std::min(edge, t + 12000.0) - t, 5.0)
                                    : std::max(t - std::max(edge, t - 12000.0), 5.0);
        lo = hi = whole(d);
        passLow = 130;
        passHigh = hi;
    }
    QCOMPARE(int(rig->Span.ModeLoEdge[mode]), lo);
    QCOMPARE(int(rig->Span.ModeHiEdge[mode]), hi);
    QCOMPARE(int(rig->SDR.PassLow), passLow);
    QCOMPARE(int(rig->SDR.PassHigh), passHigh);
    QVERIFY(rig->SW.PassbandChanged[mode]);
    // The thumbs show the edges that were taken.
    QVERIFY(std::fabs(slider->PosLeft() - rig->Span.PassbandLoPos) < 1e-12);
    QVERIFY(std::fabs(slider->PosRight() - rig->Span.PassbandHiPos) < 1e-12);
    QCOMPARE(W().LoHiDisplay->text(), QString::fromStdString(rig->Span.LoHiDisplayText()));
    QVERIFY(W().LoHiDisplay->isVisible());
}

// Without a dongle and with no file frozen on it, a right click places the dongle so that the
// tuned frequency lies under the pointer; view, band and dongle frequency agree.
void SWWindowTest::rightClickRecentres() {
    rig->FCD.LoFrozen = false;
    const double t = rig->SDR.TunedFreq;
    const double hzPerPixel = rig->SW.HzPerPixel;
    QTest::mouseClick(W().WF1, Qt::RightButton, {}, QPoint(600, 100));
    const int32_t viewLeft = int32_t(t - 600 * hzPerPixel);
    QCOMPARE(int(rig->SW.ViewLeftFreq), viewLeft);
    QCOMPARE(int(rig->FCD.PLLfreq), viewLeft + 96000);
    QCOMPARE(rig->Span.BandLeftFreq, viewLeft);
    QCOMPARE(rig->SDR.TunedFreq, t);
    QCOMPARE(int(rig->SW.TunedPixel), 600);
    QCOMPARE(W().FF1Scale->StartVal(), viewLeft * 0.001);
}

void SWWindowTest::rightClickOnThePassbandDoesNothing() {
    rig->FCD.LoFrozen = false;
    const TRect band = rig->SW.PassbandRect.Get();
    const int32_t dongle = rig->FCD.PLLfreq;
    QTest::mouseClick(W().WF1, Qt::RightButton, {}, QPoint((band.Left + band.Right) / 2, 100));
    QCOMPARE(int(rig->FCD.PLLfreq), dongle);
    QCOMPARE(int(rig->SW.ViewLeftFreq), dongle - 96000);
}

// The press is hit-tested where it happens: the timer last saw the pointer elsewhere.
void SWWindowTest::pressOnThePassbandStartsADragWhateverTheTimerSaw() {
    rig->Span.TrackPointer(true, 5, 5);  // the timer's last look: far from the passband
    QVERIFY(!rig->Span.MouseInPassband);
    const TRect band = rig->SW.PassbandRect.Get();
    const int x = (band.Left + band.Right) / 2;
    const double t = rig->SDR.TunedFreq;
    QTest::mousePress(W().WF1, Qt::LeftButton, {}, QPoint(x, 100));
    QVERIFY(rig->Span.PassbandDrag);
    QCOMPARE(rig->SDR.TunedFreq, t);  // a press on the passband does not tune
    QTest::mouseMove(W().WF1, QPoint(x + 10, 100));
    QCOMPARE(rig->SDR.TunedFreq, t + std::trunc(10 * rig->SW.HzPerPixel + 0.5));
    QTest::mouseRelease(W().WF1, Qt::LeftButton, {}, QPoint(x + 10, 100));
    QVERIFY(!rig->Span.PassbandDrag);

    // And the other way round: the timer saw the pointer on the passband, the press is not.
    rig->Span.TrackPointer(true, x + 10, 100);
    QVERIFY(rig->Span.MouseInPassband);
    QTest::mouseClick(W().WF1, Qt::LeftButton, {}, QPoint(700, 100));
    QVERIFY(!rig->Span.PassbandDrag);
    QCOMPARE(int(rig->SW.TunedPixel), 700);
}

void SWWindowTest::dragsEndOnHideAndOnALostRelease() {
    int focus = 0;
    W().FocusMainWindow = [&] { ++focus; };
    rig->FCD.LoFrozen = false;
    // A right-button scale drag retunes the dongle at its end, whatever ends it.
    QTest::mousePress(W().FF1Scale, Qt::RightButton, {}, QPoint(400, 10));
    QTest::mouseMove(W().FF1Scale, QPoint(380, 10));
    QVERIFY(rig->Span.RetunePending);
    W().hide();
    QVERIFY(!rig->Span.ScaleDragRight);
    QVERIFY(!rig->Span.RetunePending);
    QCOMPARE(int(rig->SW.ViewLeftFreq), int(rig->FCD.PLLfreq) - 96000);
    QVERIFY(focus >= 1);
    QVERIFY(showAndExpose(W()));

    // A passband drag whose release went elsewhere ends at the next move without a button.
    const TRect band = rig->SW.PassbandRect.Get();
    const int x = (band.Left + band.Right) / 2;
    QTest::mousePress(W().WF1, Qt::LeftButton, {}, QPoint(x, 100));
    QVERIFY(rig->Span.PassbandDrag);
    QMouseEvent move(QEvent::MouseMove, QPointF(x + 30, 100),
                     W().WF1->mapToGlobal(QPointF(x + 30, 100)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(W().WF1, &move);
    QVERIFY(!rig->Span.PassbandDrag);
    QTest::mouseRelease(W().WF1, Qt::LeftButton, {}, QPoint(x + 30, 100));
}

// The scale dragged 10 pixels to the left with the left button, no dongle attached and no file
// frozen on it: view, band, dongle and tuned frequency move up together, and the focus goes
// back to the main window at the release.
void SWWindowTest::leftScaleDragWithoutADongleMovesViewBandAndDongle() {
    int focus = 0;
    W().FocusMainWindow = [&] { ++focus; };
    rig->FCD.LoFrozen = false;
    const double t = rig->SDR.TunedFreq;
    const int32_t a = int32_t(std::trunc(10 * rig->SW.HzPerPixel + 0.5));
    QTest::mousePress(W().FF1Scale, Qt::LeftButton, {}, QPoint(500, 10));
    QTest::mouseMove(W().FF1Scale, QPoint(490, 10));
    QTest::mouseRelease(W().FF1Scale, Qt::LeftButton, {}, QPoint(490, 10));
    QCOMPARE(int(rig->FCD.PLLfreq), CentreHz + a);
    QCOMPARE(int(rig->SW.ViewLeftFreq), CentreHz + a - 96000);
    QCOMPARE(rig->Span.BandLeftFreq, CentreHz + a - 96000);
    QCOMPARE(rig->Span.BandRightFreq, CentreHz + a + 96000);
    QCOMPARE(rig->SDR.TunedFreq, t + a);
    QCOMPARE(W().FF1Scale->StartVal(), (CentreHz + a - 96000) * 0.001);
    QVERIFY(!rig->Span.ScaleDragLeft);
    QCOMPARE(focus, 1);
}

void SWWindowTest::zoomLabels_data() {
    QTest::addColumn<int>("zoom");
    for (int n : {2, 4, 8, 16, 1}) QTest::newRow(qPrintable(QString("Z%1").arg(n))) << n;
}

// Each zoom label: its colour, the FFT size and the span it gives. The file's dongle is frozen:
// zoom 1 shows the whole band, a larger zoom puts the tuned frequency at 5/8 of the width.
void SWWindowTest::zoomLabels() {
    QFETCH(int, zoom);
    TDRLabel* label = W().ZoomLabel(zoom);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 8));
    for (int n : {1, 2, 4, 8, 16}) {
        QCOMPARE(W().ZoomLabel(n)->FontColor(),
                 n == zoom ? QColor(255, 255, 255) : QColor(128, 128, 128));
    }
    QCOMPARE(int(rig->SW.ZoomFactor), zoom);
    QCOMPARE(int(rig->SW.FFTSize), 2048 * zoom);
    QCOMPARE(double(rig->SW.DbReference), 1024.0 * zoom);
    const int32_t span = rig->Span.ViewRightFreq - rig->SW.ViewLeftFreq;
    QCOMPARE(span, 192000 / zoom);
    QCOMPARE(W().FF1Scale->StartVal(), rig->SW.ViewLeftFreq * 0.001);
    QCOMPARE(W().FF1Scale->StopVal(), rig->Span.ViewRightFreq * 0.001);
    const double t = rig->SDR.TunedFreq;
    if (zoom == 1) {
        QCOMPARE(int(rig->SW.ViewLeftFreq), CentreHz - 96000);
    } else {
        QCOMPARE((t - rig->SW.ViewLeftFreq) / span, 0.625);
    }
    QCOMPARE(int(rig->FCD.PLLfreq), CentreHz);  // frozen
}

void SWWindowTest::resizeClearsTheWaterfall() {
    TWaterfallImage& image = rig->SW.WaterfallBitmap;
    std::vector<uint8_t> line(835, 200);
    for (int k = 0; k < 5; ++k) image.ScrollUp(line.data(), int(line.size()));
    QCOMPARE(int(image.Row(image.Height() - 1)[10]), 200);

    W().resize(W().size());  // no change of size: the waterfall stays
    QCOMPARE(int(image.Row(image.Height() - 1)[10]), 200);

    W().resize(1000, 600);
    QTRY_COMPARE(W().WF1->size(), QSize(953, 467));
    QCOMPARE(image.Width(), 953);
    QCOMPARE(image.Height(), 467);
    const uint8_t fill = uint8_t(WaterfallFillIndex());
    for (int y = 0; y < image.Height(); y += 7) {
        for (int x = 0; x < image.Width(); x += 5) QCOMPARE(image.Row(y)[x], fill);
    }
    QCOMPARE(int(rig->SW.WF1Width), 953);
    QCOMPARE(double(rig->SW.HzPerPixel), 192000.0 / 953);
    // The controls under the plot kept their distance to the bottom edge.
    QCOMPARE(W().FF1Scale->geometry(), QRect(22, 491, 953, 27));
    QCOMPARE(W().PassBand->y(), 515);
    QCOMPARE(W().Panel5->y(), 461 + 116);
    QCOMPARE(W().Spectrum->y(), W().Panel5->y());
    QCOMPARE(W().Level->x(), 1000 - 30);
}

void SWWindowTest::plotWidthIsCapped() {
    QCOMPARE(W().maximumWidth(), 32768 + 47);
    QCOMPARE(W().minimumSize(), QSize(135, 204));
    W().resize(135, 204);
    QTRY_COMPARE(W().WF1->size(), QSize(88, 71));
    QCOMPARE(rig->SW.WaterfallBitmap.Width(), 88);
    W().FormPaint();
    QCOMPARE(W().PlotBitmap.size(), QSize(88, 71));
}

void SWWindowTest::paintingMatchesTheDirectDrawing_data() {
    QTest::addColumn<bool>("spectrum");
    QTest::addColumn<bool>("waterfall");
    QTest::addColumn<bool>("average");
    QTest::addColumn<int>("bandLeft");
    QTest::addColumn<int>("bandRight");
    QTest::addColumn<double>("gain");
    QTest::newRow("spectrum") << true << false << false << 400 << 420 << 0.1;
    QTest::newRow("spectrum and average") << true << false << true << 10 << 300 << 0.25;
    QTest::newRow("band beyond the left edge") << true << false << true << -40 << 3 << 0.6;
    QTest::newRow("band beyond the right edge") << true << false << false << 830 << 900 << 0.1;
    QTest::newRow("one-column band") << true << false << false << 0 << 0 << 0.1;
    QTest::newRow("waterfall") << false << true << false << 400 << 420 << 0.1;
    QTest::newRow("both") << true << true << true << 400 << 420 << 0.1;
}

// The plot as painted equals the plot drawn the direct way, layer by layer with QPainter: the
// stretched gradients, the grid with its labels, the waterfall as an indexed image, the edges,
// the traces and the lines. A second frame after a change of the dB scale redraws the grid.
void SWWindowTest::paintingMatchesTheDirectDrawing() {
    QFETCH(bool, spectrum);
    QFETCH(bool, waterfall);
    QFETCH(bool, average);
    QFETCH(int, bandLeft);
    QFETCH(int, bandRight);
    QFETCH(double, gain);
    if (W().SpectrumOn != spectrum) W().SpectrumClick();
    if (W().WaterfallOn != waterfall) W().WFallClick();
    W().AverageOn = average;
    TSWState& sw = rig->SW;
    const int w = W().WF1->width(), h = W().WF1->height();
    std::vector<uint8_t> line(w);
    for (int k = 0; k < 40; ++k) {
        for (int x = 0; x < w; ++x) line[x] = uint8_t(1 + (x * 7 + k * 13) % 255);
        sw.WaterfallBitmap.ScrollUp(line.data(), w);
    }
    for (int x = 0; x < w; ++x) {
        sw.Trace[x] = TPoint{x, int(150 + 120 * std::sin(x * 0.05) + (x % 7) * 9)};
        sw.AvgTrace[x] = TPoint{x, int(250 + 60 * std::cos(x * 0.02))};
    }
    sw.TraceWidth = w;

    for (double g : {gain, gain + 0.2}) {
        W().Gain->SetPosCenter(g);
        W().GainChange();
        sw.PassbandRect.Set(TRect{bandLeft, 0, bandRight, h});
        W().FormPaint();

        QImage expected(w, h, QImage::Format_RGB32);
        expected.fill(QColor(71, 98, 131));
        QPainter p(&expected);
        if (spectrum && !waterfall) {
            p.drawImage(QRect(0, 0, w, h), ControlPicture("SFUMATO"));
            p.drawImage(QRect(bandLeft, 0, bandRight - bandLeft + 1, h),
                        ControlPicture("SFUMATOCHIARO"));
            QFont font("Tahoma");
            font.setPixelSize(int(std::lround(
                80.0 * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 720.0)));
            p.setFont(font);
            const int ascent = QFontMetrics(font).ascent();
            for (const TGridLine& g : rig->Span.LevelGrid()) {
                p.setPen(QColor(96, 96, 96));
                p.drawLine(20, g.Y, w - 1, g.Y);
                p.setPen(QColor(192, 192, 192));
                p.drawText(QPoint(2, g.Y - 5 + ascent), QString::fromStdString(g.Label));
                if (g.ShowUnit) p.drawText(QPoint(20, g.Y - 5 + ascent), "dB");
            }
        }
        if (waterfall) {
            const TWaterfallImage& image = sw.WaterfallBitmap;
            QImage view(image.Bits(), image.Width(), image.Height(), image.BytesPerLine(),
                        QImage::Format_Indexed8);
            QList<QRgb> colours;
            for (uint32_t c : PaletteArgb32(BuildWaterfallPalette())) colours.push_back(c);
            view.setColorTable(colours);
            p.drawImage(QPoint(0, 0), view);
        }
        p.setPen(waterfall ? QColor(255, 0, 0) : QColor(128, 128, 128));
        const int lo = int(w * rig->Span.PassbandLoPos), hi = int(w * rig->Span.PassbandHiPos);
        p.drawLine(lo, 0, lo, h);
        p.drawLine(hi, 0, hi, h);
        auto polyline = [&](std::span<TPoint> points) {
            QPolygon polygon(w);
            for (int i = 0; i < w; ++i) polygon[i] = QPoint(points[i].X, points[i].Y);
            p.drawPolyline(polygon);
        };
        if (spectrum && !waterfall && average) {
            p.setPen(QColor(192, 192, 192));
            polyline(sw.AvgTrace);
        }
        if (spectrum) {
            p.setPen(waterfall ? QColor(255, 255, 0) : QColor(255, 255, 255));
            polyline(sw.Trace);
        }
        p.setPen(QColor(255, 255, 0));
        p.drawLine(sw.TunedPixel, 0, sw.TunedPixel, h);
        p.end();

        int differ = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                differ += W().PlotBitmap.pixel(x, y) != expected.pixel(x, y);
        }
        QCOMPARE(differ, 0);
    }
}

// The buttons' states and looks, with a real recording into the test's folder.
void SWWindowTest::recordingButtons() {
    TFreeButton* rec = W().RecIQ;
    TFreeButton* pause = W().IQpause;
    QCOMPARE(rec->DrawColor(), WinColor(15788001));
    QCOMPARE(rec->FontColor(), QColor(0, 0, 0));

    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 2);
    QVERIFY(rig->FCD.LoFrozen);
    QCOMPARE(rec->DrawColor(), QColor(255, 0, 0));
    QCOMPARE(rec->FontColor(), QColor(255, 255, 255));
    QVERIFY(pause->isVisible());
    QCOMPARE(pause->Caption(), QString(" Pause"));
    QCOMPARE(pause->FontSize(), 8);
    QCOMPARE(pause->DrawColor(), QColor(255, 255, 0));
    QVERIFY(rig->IQWriter->WriterOpen());
    const QString name = QString::fromStdString(rig->IQWriter->WriterName());
    QVERIFY2(QRegularExpression("Trevix\\+_\\d{8}_\\d{6}Z_7100kHz(_\\d+)?\\.wav$")
                 .match(name)
                 .hasMatch(),
             qPrintable(name));

    QTest::mouseClick(pause, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 1);
    QCOMPARE(pause->Caption(), QString(" Resume"));
    QCOMPARE(pause->FontSize(), 7);
    QCOMPARE(pause->DrawColor(), QColor(255, 0, 0));
    QCOMPARE(pause->FontColor(), QColor(255, 255, 255));
    QCOMPARE(rec->DrawColor(), QColor(128, 128, 128));

    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(10, 10));  // paused: nothing
    QCOMPARE(int(rig->SW.IQRecState), 1);
    QVERIFY(rig->IQWriter->WriterOpen());

    QTest::mouseClick(pause, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 2);
    QCOMPARE(rec->DrawColor(), QColor(255, 0, 0));
    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.IQRecState), 0);
    // The rig plays a file: the dongle stays frozen at its centre after the recording.
    QVERIFY(rig->FCD.LoFrozen);
    rig->SW.InputFromFile = false;
    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(rig->FCD.LoFrozen);
    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!rig->FCD.LoFrozen);  // neither a recording nor a file: free
    rig->SW.InputFromFile = true;
    rig->FCD.LoFrozen = true;
    QVERIFY(!rig->IQWriter->WriterOpen());
    QVERIFY(pause->isHidden());
    QCOMPARE(rec->DrawColor(), WinColor(15788001));
    QVERIFY(QFileInfo(name).size() >= 216);  // the completed header

    // MP3: on, and off again (the input thread closes the file with its next block).
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.MP3RecState), 2);
    QVERIFY(W().MP3pause->isVisible());
    QVERIFY(QString::fromStdString(rig->MP3Writer->WriterName()).endsWith("Z.mp3"));
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.MP3RecState), 0);
    QVERIFY(W().MP3pause->isHidden());
}

void SWWindowTest::recordingFileThatCannotBeCreated() {
    rig.reset();
    TSpectrumOptions o = TestOptions(file_, dir_.path().toStdString() + "/no/such/folder/");
    rig = std::make_unique<TSpectrumRig>(o);
    std::string error;
    QVERIFY(rig->Open(error));
    QVERIFY(showAndExpose(W()));
    const size_t before = sink_.Warnings().size();
    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    const std::vector<std::string> warnings = sink_.Warnings();
    QCOMPARE(warnings.size(), before + 2);
    QCOMPARE(warnings[before], std::string("Unable to create a new output WAV file"));
    QCOMPARE(warnings[before + 1], std::string("Unable to create a new output MP3 file"));
    QCOMPARE(int(rig->SW.IQRecState), 0);
    QCOMPARE(int(rig->SW.MP3RecState), 0);
    QVERIFY(W().IQpause->isHidden());
    QVERIFY(rig->FCD.LoFrozen);  // the file still plays
}

// A recording started at 14:05:09 UTC on 3 March 2014 with the dongle at 145.8 MHz: the I/Q file
// is named from the time and the dongle frequency in kHz, the MP3 file from the time.
void SWWindowTest::recordNamesFromTheClockAndTheDongle() {
    rig->Env.Clock = [] {
        TSystemTime t;
        t.Year = 2014;
        t.Month = 3;
        t.Day = 3;
        t.DayOfWeek = 1;
        t.Hour = 14;
        t.Minute = 5;
        t.Second = 9;
        return t;
    };
    rig->FCD.PLLfreq = 145800000;
    const QString folder = dir_.path() + "/";
    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(QString::fromStdString(rig->IQWriter->WriterName()),
             folder + "Trevix+_20140303_140509Z_145800kHz.wav");
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(QString::fromStdString(rig->MP3Writer->WriterName()),
             folder + "Trevix+_20140303_140509Z.mp3");

    // A paused MP3 recording: its record button does nothing either.
    QTest::mouseClick(W().MP3pause, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.MP3RecState), 1);
    QTest::mouseClick(W().RecMP3, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(int(rig->SW.MP3RecState), 1);
    QCOMPARE(W().MP3pause->Caption(), QString(" Resume"));
    QCOMPARE(W().RecMP3->DrawColor(), QColor(128, 128, 128));

    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(QFileInfo(folder + "Trevix+_20140303_140509Z_145800kHz.wav").size(), 216);
    QFile::remove(folder + "Trevix+_20140303_140509Z_145800kHz.wav");
    QFile::remove(folder + "Trevix+_20140303_140509Z.mp3");
}

// The file is created but its header cannot be written (here: beyond the file size limit): the
// message, the state off, the dongle not frozen, and no half-written file left behind.
void SWWindowTest::recordingWhoseHeaderCannotBeWrittenLeavesNoFile() {
    rig->FCD.LoFrozen = false;
    const QDir folder(dir_.path());
    const QStringList wavs = {"Trevix+_*.wav"};
    const qsizetype before = folder.entryList(wavs, QDir::Files).size();
    const size_t warningsBefore = sink_.Warnings().size();

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;  // the header is 216 bytes
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QTest::mouseClick(W().RecIQ, Qt::LeftButton, {}, QPoint(10, 10));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    const std::vector<std::string> warnings = sink_.Warnings();
    QCOMPARE(warnings.size(), warningsBefore + 1);
    QCOMPARE(warnings.back(), std::string("Unable to create a new output WAV file"));
    QCOMPARE(int(rig->SW.IQRecState), 0);
    QVERIFY(!rig->FCD.LoFrozen);
    QVERIFY(W().IQpause->isHidden());
    QCOMPARE(W().RecIQ->DrawColor(), WinColor(15788001));
    QCOMPARE(folder.entryList(wavs, QDir::Files).size(), before);
}

TREVIX_QT_TEST_MAIN(SWWindowTest, QApplication)
#include "SWWindowTest.moc"
