// The stand-ins for the component-pack controls: the properties, events and looks the windows
// rely on.
#include "QtTestMain.h"
#include "TestHelpers.h"
#include "controls/AdBeverButton.h"
#include "controls/DRLabel.h"
#include "controls/FreeButton.h"
#include "controls/GradGauge.h"
#include "controls/HScale.h"
#include "controls/NakedSlider.h"
#include "controls/SMeter.h"
#include "controls/SevenSegDisp.h"

namespace {

// Adds the 0 or 1 of an exact match, so blended edge pixels are not counted. The colour must be
// opaque, as qRgb makes it, because pixel() returns the RGB32 images of renderOver with alpha
// 0xFF.
int countColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

}  // namespace

// Qt Test runs the private slots in the order declared here; a slot with a _data partner runs once
// per row that partner adds, so the two names must stay in step.
class StandInsTest : public QObject {
    Q_OBJECT
  private slots:
    void winColor_data();
    void winColor();
    void sevenSegmentDigits();
    void gaugeProgress_data();
    void gaugeProgress();
    void shadowedLabel();
    void buttonsLeaveDownToTheWindow();
    void freeButtonFontSize();
    void nakedSliderPosition_data();
    void nakedSliderPosition();
    void nakedSliderKeysAndMouse();
    void nakedSliderVerticalGrowsUpwards();
    void rulerValues();
    void rulerLabelsNeverTouch_data();
    void rulerLabelsNeverTouch();
    void sMeterNeedle_data();
    void sMeterNeedle();
};

// The values carry red in the lowest byte, then green, then blue, the reverse of QRgb. 659047 is
// 0x0A0E67: red 0x67 = 103, green 0x0E = 14, blue 0x0A = 10.
void StandInsTest::winColor_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("StartStop running 659047") << 659047u << QColor(103, 14, 10);
    QTest::newRow("StartStop idle 692486") << 692486u << QColor(6, 145, 10);
    QTest::newRow("AGC chosen 0x0A9106") << 0x0A9106u << QColor(6, 145, 10);
    QTest::newRow("AGC others 0x5E4633") << 0x5E4633u << QColor(0x33, 0x46, 0x5E);
    QTest::newRow("record off 15788001") << 15788001u << QColor(0xE1, 0xE7, 0xF0);
    QTest::newRow("red 255") << 255u << QColor(255, 0, 0);
    QTest::newRow("yellow 65535") << 65535u << QColor(255, 255, 0);
    QTest::newRow("grey 8421504") << 8421504u << QColor(128, 128, 128);
}

void StandInsTest::winColor() {
    QFETCH(uint, value);
    QTEST(WinColor(value), "colour");
}

void StandInsTest::sevenSegmentDigits() {
    // a b c d e f g for 0 … 9
    const int expected[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Bit 0 is segment a and bit 6 is segment g: 0x06 for a 1 sets bits 1 and 2, b and c; 0x5B for
    // a 2 sets a, b, d, e and g.
    for (int d = 0; d < 10; ++d) QCOMPARE(TSevenSegDisp::SegmentsOf(d), expected[d]);
    TSevenSegDisp digit;
    digit.resize(20, 34);
    digit.SetValue(1);
    digit.SetValue(12);  // refused
    QCOMPARE(digit.Value(), 1);
    digit.SetColor(QColor(0, 255, 0));
    digit.SetOffColor(QColor(30, 30, 30));
    const QImage shown = renderOver(digit);
    // Segment a (top middle) is dark for a 1, segments b and c (right side) are lit.
    QCOMPARE(shown.pixel(10, 3), qRgb(30, 30, 30));
    QCOMPARE(shown.pixel(16, 10), qRgb(0, 255, 0));
    QCOMPARE(shown.pixel(16, 24), qRgb(0, 255, 0));
    // The corner is black and not the (1, 2, 3) that renderOver fills in first, so the digit
    // paints its own background right to the edge.
    QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
}

// The filled width is the limited progress scaled to the 200 pixels: 310 of 1000 gives 310 * 200 /
// 1000 = 62. A maximum of 0 has no such ratio and must give an empty gauge.
void StandInsTest::gaugeProgress_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("filled");  // of 200 pixels
    QTest::newRow("volume 30 of 100") << 100 << 30 << 30 << 60;
    QTest::newRow("denoiser 310 of 1000") << 1000 << 310 << 310 << 62;
    QTest::newRow("above the maximum") << 100 << 150 << 100 << 200;
    QTest::newRow("below zero") << 100 << -1 << 0 << 0;
    QTest::newRow("maximum 0") << 0 << 10 << 0 << 0;
}

void StandInsTest::gaugeProgress() {
    QFETCH(int, max);
    QFETCH(int, set);
    QFETCH(int, filled);
    Tgradgauge g;
    g.resize(200, 16);
    // The maximum goes in before the progress, so that 310 is measured against the row's 1000 and
    // not against whatever maximum a new gauge has.
    g.SetMaxValue(max);
    g.SetProgress(set);
    g.SetCaption("Level");
    QTEST(g.Progress(), "progress");
    QCOMPARE(g.FilledWidth(), filled);
    const QImage shown = renderOver(g);
    // A fill of 60 covers columns 0 to 59, so column 1 must differ from the background and column
    // 198 must still show it. The conditions skip the first check for an empty gauge and the
    // second for a full one.
    if (filled > 2) QVERIFY(shown.pixel(1, 3) != g.BackColor().rgb());
    if (filled < 198) QCOMPARE(shown.pixel(198, 3), g.BackColor().rgb());
}

void StandInsTest::shadowedLabel() {
    QWidget window;
    TDRLabel z1(&window);
    z1.resize(30, 22);
    QFont f("DejaVu Sans");
    f.setPixelSize(16);
    f.setBold(true);
    f.setStyleStrategy(QFont::NoAntialias);  // crisp edges: the shadow is the text moved by 1
    z1.setFont(f);
    z1.SetCaption(" 1");
    z1.SetFontColor(QColor(255, 255, 255));
    z1.SetShadowColor(QColor(255, 0, 0));
    int clicks = 0;
    z1.OnClick = [&](QObject*) { ++clicks; };
    const QImage shown = renderOver(z1, qRgb(0, 0, 0));
    // Both colours must be present before their edges are compared: a failed check leaves the test
    // here, so rightmost below does not compare two -1 results.
    QVERIFY(countColour(shown, qRgb(255, 255, 255)) > 5);
    QVERIFY(countColour(shown, qRgb(255, 0, 0)) > 3);
    // The shadow lies right of and below the text: its rightmost pixel is further right.
    auto rightmost = [&](QRgb c) {
        int r = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) == c) r = std::max(r, x);
        return r;
    };
    // Exactly one pixel: without antialiasing the shadow is the same shape moved by 1, and the
    // last shadow column sticks out beyond the text that covers the rest.
    QCOMPARE(rightmost(qRgb(255, 0, 0)), rightmost(qRgb(255, 255, 255)) + 1);
    QVERIFY(showAndExpose(window));
    QTest::mouseClick(&z1, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

// A click only raises OnClick; the pressed look stays as the window set it. One button starts up
// and the other down, so a button that toggled itself in either direction would fail.
void StandInsTest::buttonsLeaveDownToTheWindow() {
    QWidget window;
    TAdBeverButton start(&window);
    TFreeButton sp(&window);
    sp.move(0, 40);
    start.SetCaption("Start");
    sp.SetCaption("SP");
    sp.SetDown(true);
    int startClicks = 0, spClicks = 0;
    start.OnClick = [&](QObject*) { ++startClicks; };
    sp.OnClick = [&](QObject*) { ++spClicks; };
    QVERIFY(showAndExpose(window));
    QTest::mouseClick(&start, Qt::LeftButton);
    QTest::mouseClick(&sp, Qt::LeftButton);
    QCOMPARE(startClicks, 1);
    QCOMPARE(spClicks, 1);
    QVERIFY(!start.Down());
    QVERIFY(sp.Down());

    // The face shows the colour the window gives.
    start.SetColor(WinColor(659047));
    QImage shown = renderOver(start);
    const QRgb centre = shown.pixel(5, shown.height() / 2);
    // Only the dominance of red is checked, not the exact (103, 14, 10), which leaves room for
    // shading on the face.
    QVERIFY(qRed(centre) > qGreen(centre) && qRed(centre) > qBlue(centre));
    sp.SetDrawColor(QColor(255, 255, 0));
    shown = renderOver(sp);
    QCOMPARE(shown.pixel(sp.width() - 3, sp.height() - 3), qRgb(255, 255, 0));
}

void StandInsTest::freeButtonFontSize() {
    TFreeButton b;
    b.SetFontSize(7);
    QCOMPARE(b.FontSize(), 7);
    b.SetFontSize(8);
    QCOMPARE(b.FontSize(), 8);
    b.SetFontSize(0);  // refused
    QCOMPARE(b.FontSize(), 8);
}

// Each row starts from position 5 with a maximum of 100, set in the test below. Setting 5 again
// therefore raises nothing, while 500 ends at 100 and counts as one change.
void StandInsTest::nakedSliderPosition_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("inside") << 30 << 30 << 1 << false;
    QTest::newRow("the same again raises nothing") << 5 << 5 << 0 << false;
    QTest::newRow("above Max") << 500 << 100 << 1 << false;
    QTest::newRow("below Min") << -500 << 0 << 1 << false;
    QTest::newRow("signals blocked: placed, nothing raised") << 30 << 30 << 0 << true;
}

void StandInsTest::nakedSliderPosition() {
    QFETCH(int, set);
    QFETCH(int, changes);
    TNakedSlider s;
    s.SetMax(100);
    // Placed before OnChange is assigned, so this first move is not in the count.
    s.SetPosition(5);
    int seen = 0;
    s.OnChange = [&](QObject* sender) {
        QCOMPARE(sender, &s);
        ++seen;
    };
    {
        QFETCH(bool, blocked);
        // A null pointer makes the blocker do nothing, so one code path serves both kinds of row.
        // The inner scope ends the blocking right after the one SetPosition.
        const QSignalBlocker blocker(blocked ? &s : nullptr);
        s.SetPosition(set);
    }
    QTEST(s.Position(), "position");
    QCOMPARE(seen, changes);
}

void StandInsTest::nakedSliderKeysAndMouse() {
    QWidget window;
    TNakedSlider s(&window);
    s.resize(100, 15);
    s.SetMin(0);
    s.SetMax(100);
    s.SetPosition(5);
    s.SetStepPage(10);
    s.SetFrequency(2);
    QVERIFY(showAndExpose(window));
    s.setFocus();
    // Positions build on each other, starting at 5, so the order matters: arrows move by 1 despite
    // the frequency of 2, and the page keys by 10. The second PageDown would go from 6 to -4 and
    // stops at 0; Right at 100 stays there.
    const QList<QPair<int, int>> keys{
        {Qt::Key_Right, 6}, {Qt::Key_Up, 7},       {Qt::Key_PageUp, 17},
        {Qt::Key_Left, 16}, {Qt::Key_PageDown, 6}, {Qt::Key_PageDown, 0},
        {Qt::Key_End, 100}, {Qt::Key_Right, 100},  {Qt::Key_Home, 0}};
    for (const auto& [key, expected] : keys) {
        QTest::keyClick(&s, Qt::Key(key));
        QCOMPARE(s.Position(), expected);
    }
    // The pixel and value maps are inverse: here the track has fewer pixels than values, so every
    // pixel comes back; with fewer values than pixels every value does.
    for (int p = s.ValueToPixel(0); p <= s.ValueToPixel(100); ++p)
        QCOMPARE(s.ValueToPixel(s.PixelToValue(p)), p);
    TNakedSlider coarse;
    coarse.resize(100, 15);
    coarse.SetMax(20);
    for (int v = 0; v <= 20; ++v) QCOMPARE(coarse.PixelToValue(coarse.ValueToPixel(v)), v);
    // With fewer pixels than values, some values share a pixel and cannot come back from it. 40
    // and 75 do come back; other numbers put here might not.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.ValueToPixel(40), 7));
    QCOMPARE(s.Position(), 40);
    QTest::mouseMove(&s, QPoint(s.ValueToPixel(75), 7));
    QCOMPARE(s.Position(), 75);
    // x = 500 lies far outside the 100 pixel wide slider: with the button still held the drag goes
    // on, and the position stops at Max.
    QTest::mouseMove(&s, QPoint(500, 7));
    QCOMPARE(s.Position(), 100);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(500, 7));
    renderOver(s);
}

void StandInsTest::nakedSliderVerticalGrowsUpwards() {
    TNakedSlider s;
    s.SetOrientation(trVertical);
    s.resize(15, 100);
    s.SetMax(100);
    // Pixel rows count downwards, so the lowest value has the largest row. The outermost rows, 99
    // and 0, must give the two ends of the range.
    QVERIFY(s.ValueToPixel(0) > s.ValueToPixel(100));
    QCOMPARE(s.PixelToValue(99), 0);
    QCOMPARE(s.PixelToValue(0), 100);
}

void StandInsTest::rulerValues() {
    THScale scale;
    scale.resize(835, 27);
    scale.SetRange(144284.0, 144476.0);
    QCOMPARE(scale.ValueAt(0), 144284.0);
    QCOMPARE(scale.ValueAt(834), 144476.0);
    // 835 pixels make 834 steps from first to last, so pixel 417 is the exact middle: 144284 + 192
    // * 417 / 834 = 144380.
    QCOMPARE(scale.ValueAt(417), 144380.0);
    scale.SetReversed(true);
    QCOMPARE(scale.ValueAt(0), 144476.0);
    QCOMPARE(scale.ValueAt(834), 144284.0);
}

// The rows vary what decides whether labels fit: the span, the width in pixels and the number of
// digits. The upper band end has seven digits before the point where the 144 MHz rows have six.
void StandInsTest::rulerLabelsNeverTouch_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");
    QTest::addColumn<int>("width");
    QTest::newRow("zoom 1, 192 kHz") << 144284.0 << 144476.0 << 835;
    QTest::newRow("zoom 16, 12 kHz") << 144374.0 << 144386.0 << 835;
    QTest::newRow("narrow window") << 7000.0 << 7192.0 << 200;
    QTest::newRow("sub-kHz span") << 7100.0 << 7100.5 << 835;
    QTest::newRow("upper band end") << 2099904.0 << 2100096.0 << 835;
}

void StandInsTest::rulerLabelsNeverTouch() {
    QFETCH(double, start);
    QFETCH(double, stop);
    QFETCH(int, width);
    THScale scale;
    scale.resize(width, 27);
    scale.SetRange(start, stop);
    const double step = scale.LabelStep();
    // Must hold before the logarithm below is taken, which has no finite value for 0.
    QVERIFY(step > 0);
    // A round step: 1, 2 or 5 times a power of ten.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    // The 1e-9 in the mantissa guards against a logarithm that comes out a hair low: 2.9999999999
    // for a step of 1000 would be floored to 2 and give a mantissa of 10 instead of 1.
    QVERIFY(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
            std::fabs(mantissa - 5) < 1e-6);
    // At zoom 1 a step of 20 kHz would span 20 * 834 / 192, about 87 pixels. That distance must
    // hold the text of the stop value with two decimals, which has at least as many digits as any
    // other value in the range.
    const double pixelsPerStep = step * (width - 1) / (stop - start);
    const int widest = QFontMetrics(scale.font()).horizontalAdvance(QString::number(stop, 'f', 2));
    QVERIFY2(pixelsPerStep >= widest, qPrintable(QString("%1 px per label").arg(pixelsPerStep)));
    renderOver(scale);

    // No span, or a span too fine to draw, paints only the background.
    scale.SetRange(start, start);
    // With start equal to stop there is no scale to divide by; a step of 0 reports that nothing is
    // to be labelled.
    QCOMPARE(scale.LabelStep(), 0.0);
    renderOver(scale);
}

// The needle sweeps 120 degrees, from 150 at the left end to 30 at the right: position 56 gives
// 150 - 0.56 * 120 = 82.8.
void StandInsTest::sMeterNeedle_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("angle");
    QTest::newRow("start position 56") << 56 << 150.0 - 0.56 * 120.0;
    QTest::newRow("0 at the left end") << 0 << 150.0;
    QTest::newRow("100 at the right end") << 100 << 30.0;
    QTest::newRow("beyond the scale stops at the end") << 150 << 30.0;
    QTest::newRow("negative stops at 0") << -5 << 150.0;
}

void StandInsTest::sMeterNeedle() {
    QFETCH(int, position);
    TSMeter meter;
    // These are the values of a meter nobody has set up, so they must be read before SetPosition.
    QCOMPARE(meter.Scale(), 100);
    QCOMPARE(meter.MainTicks(), 9);
    QCOMPARE(meter.Caption(), QString("S-units"));
    QCOMPARE(meter.Position(), 56);
    QCOMPARE(meter.size(), QSize(190, 101));
    meter.SetPosition(position);
    // The position is kept as given, even 150 or -5; only the needle's angle is limited to the
    // scale.
    QCOMPARE(meter.Position(), position);
    QTEST(meter.NeedleAngle(), "angle");
    renderOver(meter);
}

// The tests create and paint widgets, which need a QApplication. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp file.
TREVIX_QT_TEST_MAIN(StandInsTest, QApplication)
#include "StandInsTest.moc"
