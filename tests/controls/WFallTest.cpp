// TWFall: Fill, one-to-one and stretched paint, scrolling, repaint on property changes, mouse
// events.
#include <QEnterEvent>
#include <cstring>

#include "QtTestMain.h"
#include "TestHelpers.h"
#include "controls/WFall.h"

namespace {

// Renders a TWFall over a marker colour and reads single pixels back, so a pixel that still holds
// the marker is one the control left unpainted. The paint tests set size, stretch and colours
// first and call Fill last, because the size painted is the one in force at that Fill. Scrolling
// is checked in the attached QImage itself, not on screen. The repaint and mouse tests need a
// child of a shown, exposed window instead, since they depend on delivered events.
const QRgb marker = qRgb(1, 2, 3);

// RGB32 pixels are opaque, so they read back equal to qRgb values, which carry alpha 255.
QImage solidImage(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

}  // namespace

// A slot ending in _data runs before the slot it is named after and fills its table; the QFETCH
// names and types must match those columns.
class WFallTest : public QObject {
    Q_OBJECT
  private slots:
    void noPictureFillsBackColorOrNothing_data();
    void noPictureFillsBackColorOrNothing();
    void oneToOneCopiesOnlyTheBitmapArea();
    void stretchScalesToTheSizeAtFill();
    void fillSetsTheRectangles();
    void scrollMovesTheAttachedPictureOneRow_data();
    void scrollMovesTheAttachedPictureOneRow();
    void propertySettersRepaint_data();
    void propertySettersRepaint();
    void mouseEventsReachTheHandlers();
};

// The four rows cross transparency with a picture that was attached and then detached, so a
// leftover of the old picture would show in either paint mode.
void WFallTest::noPictureFillsBackColorOrNothing_data() {
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("detachAfterFill");
    QTest::newRow("never filled") << false << false;
    QTest::newRow("Fill(nullptr) after a picture") << false << true;
    QTest::newRow("transparent") << true << false;
    QTest::newRow("transparent after a picture") << true << true;
}

void WFallTest::noPictureFillsBackColorOrNothing() {
    QFETCH(bool, transparent);
    QFETCH(bool, detachAfterFill);
    TWFall w;
    w.resize(40, 30);
    w.SetBackColor(QColor(71, 98, 131));
    w.SetTransparency(transparent);
    // The picture is as large as the control, so if it survived Fill(nullptr) all three probed
    // points would be green.
    QImage picture = solidImage(40, 30, Qt::green);
    if (detachAfterFill) {
        w.Fill(&picture);
        w.Fill(nullptr);
    }
    QCOMPARE(w.SourceBitmap(), nullptr);
    const QImage shown = renderOver(w, marker);
    const QRgb expected = transparent ? marker : qRgb(71, 98, 131);
    for (QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)})
        QCOMPARE(shown.pixel(p), expected);
}

void WFallTest::oneToOneCopiesOnlyTheBitmapArea() {
    TWFall w;
    w.resize(40, 30);
    w.SetStretch(false);
    QImage picture = solidImage(20, 10, Qt::green);
    w.Fill(&picture);
    QCOMPARE(w.SourceWidth(), 20);
    QCOMPARE(w.SourceHeight(), 10);
    const QImage shown = renderOver(w, marker);
    // A 20 x 10 picture ends at pixel (19, 9). The probes at (20, 9) and (19, 10) lie one step
    // past it on each axis, so an error of one column or row is caught.
    QCOMPARE(shown.pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(shown.pixel(19, 9), qRgb(0, 255, 0));
    // The rest of the control is left as it was: no background is painted there.
    QCOMPARE(shown.pixel(20, 9), marker);
    QCOMPARE(shown.pixel(19, 10), marker);
    QCOMPARE(shown.pixel(39, 29), marker);
}

void WFallTest::stretchScalesToTheSizeAtFill() {
    TWFall w;
    w.resize(40, 30);
    // Stretch is on from construction, and the rest of this test relies on that without setting
    // it.
    QVERIFY(w.Stretch());
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Columns 0 to 4 stay blue and 5 to 9 turn yellow. Scaled from 10 to 40 pixels the border
    // falls at x = 20, so the probes at 5 and 35 keep clear of any blending there.
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x) picture.setPixel(x, y, qRgb(255, 255, 0));
    w.Fill(&picture);
    QImage shown = renderOver(w, marker);
    QCOMPARE(shown.pixel(5, 15), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(35, 15), qRgb(255, 255, 0));
    QCOMPARE(shown.pixel(39, 29), qRgb(255, 255, 0));

    // A resize takes effect only at the next Fill.
    w.resize(80, 30);
    shown = renderOver(w, marker);
    QCOMPARE(shown.pixel(35, 15), qRgb(255, 255, 0));
    // The scaled picture is still 40 pixels wide, so x = 60 lies beyond it and stays unpainted.
    QCOMPARE(shown.pixel(60, 15), marker);
    w.Fill(&picture);
    shown = renderOver(w, marker);
    // At width 80 the border moves to 5 * 8 = 40. Pixel 30 was right of the old border at 20 and
    // is now left of the new one, so blue here proves the picture was scaled again.
    QCOMPARE(shown.pixel(30, 15), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(75, 15), qRgb(255, 255, 0));
}

void WFallTest::fillSetsTheRectangles() {
    TWFall w;
    w.resize(835, 351);
    w.SetStretch(false);
    QImage picture = solidImage(300, 200, Qt::black);
    w.Fill(&picture);
    QCOMPARE(w.FullRect(), QRect(0, 0, 300, 200));
    // The two rectangles are the picture without its last row and without its first: both 200 - 1
    // = 199 rows high, one row apart.
    QCOMPARE(w.UpperRect(), QRect(0, 0, 300, 199));
    QCOMPARE(w.LowerRect(), QRect(0, 1, 300, 199));
    w.SetStretch(true);
    w.Fill(&picture);
    QCOMPARE(w.FullRect(), QRect(0, 0, 835, 351));
}

void WFallTest::scrollMovesTheAttachedPictureOneRow_data() {
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("rows");  // the row colours' red level after the scroll
    // The rows start as 10, 20, 30, 40. Scrolling up drops 10 and leaves the bottom row doubled,
    // scrolling down drops 40 and doubles the top: the row that is uncovered keeps its old
    // content.
    QTest::newRow("ScrUp") << true << QList<int>{20, 30, 40, 40};
    QTest::newRow("ScrDown") << false << QList<int>{10, 10, 20, 30};
}

void WFallTest::scrollMovesTheAttachedPictureOneRow() {
    QFETCH(bool, up);
    QFETCH(QList<int>, rows);
    TWFall w;
    w.resize(40, 30);
    w.SetStretch(false);
    // An 8-bit palette picture, as the waterfall bitmap is.
    QImage picture(5, 4, QImage::Format_Indexed8);
    picture.setColorCount(256);
    // Entry i has red level i, so the byte stored in a pixel reads back unchanged through qRed.
    for (int i = 0; i < 256; ++i) picture.setColor(i, qRgb(i, 0, 0));
    for (int y = 0; y < 4; ++y) std::memset(picture.scanLine(y), 10 * (y + 1), 5);
    w.Fill(&picture);
    up ? w.ScrUp() : w.ScrDown();
    for (int y = 0; y < 4; ++y) {
        QCOMPARE(qRed(picture.pixel(0, y)), rows[y]);
        // Column 4 is the last one and lies past the first four bytes of the row, so this shows
        // the whole width moved.
        QCOMPARE(qRed(picture.pixel(4, y)), rows[y]);
    }
    // Without a picture there is nothing to scroll.
    w.Fill(nullptr);
    w.ScrUp();
    w.ScrDown();
}

void WFallTest::propertySettersRepaint_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("BackColor") << 0;
    QTest::newRow("Transparent") << 1;
    QTest::newRow("Stretch") << 2;
}

void WFallTest::propertySettersRepaint() {
    QFETCH(int, which);
    QWidget window;
    window.resize(100, 100);
    TWFall w(&window);
    w.setGeometry(10, 10, 50, 50);
    PaintCounter paints(&w);
    QVERIFY(showAndExpose(w));
    QTRY_VERIFY(paints.count > 0);
    // Paints caused by showing the window are waited for and discarded, so a later count belongs
    // to the setter.
    paints.count = 0;
    if (which == 0) w.SetBackColor(Qt::red);
    if (which == 1) w.SetTransparency(true);
    // Stretch starts out true, so false is a real change of the property.
    if (which == 2) w.SetStretch(false);
    // The repaint may arrive later through the event loop, so this waits for it instead of
    // checking at once.
    QTRY_VERIFY(paints.count > 0);
}

void WFallTest::mouseEventsReachTheHandlers() {
    QWidget window;
    window.resize(100, 100);
    TWFall w(&window);
    w.setGeometry(10, 10, 60, 60);
    QStringList seen;
    w.OnMouseDown = [&](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        // A failed QCOMPARE records the failure but returns only from this lambda; the test
        // function goes on.
        QCOMPARE(s, &w);
        seen << QString("down %1 %2 %3 %4")
                    .arg(int(b))
                    .arg(int(m & Qt::ShiftModifier) != 0)
                    .arg(x)
                    .arg(y);
    };
    w.OnMouseUp = [&](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        seen << QString("up %1 %2 %3").arg(int(b)).arg(x).arg(y);
    };
    w.OnMouseMove = [&](QObject*, Qt::MouseButtons held, Qt::KeyboardModifiers, int x, int y) {
        seen << QString("move %1 %2 %3").arg(int(held)).arg(x).arg(y);
    };
    // A wrong sender is logged under another word, so the list comparison at the end fails.
    w.OnMouseEnter = [&](QObject* s) { seen << (s == &w ? "enter" : "enter?"); };
    w.OnMouseLeave = [&](QObject* s) { seen << (s == &w ? "leave" : "leave?"); };
    QVERIFY(showAndExpose(w));

    // Enter and leave are sent by hand. sendEvent delivers before it returns, which keeps the log
    // in call order.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(&w, &enter);
    QTest::mousePress(&w, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 7));
    QTest::mouseMove(&w, QPoint(9, 11));
    QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, QPoint(9, 11));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &leave);
    // Comparing the whole list checks order and number as well as content: a missing, repeated or
    // extra event fails. The move must report the right button as still held.
    QCOMPARE(seen, (QStringList{"enter", QString("down %1 1 5 7").arg(int(Qt::RightButton)),
                                QString("move %1 9 11").arg(int(Qt::RightButton)),
                                QString("up %1 9 11").arg(int(Qt::RightButton)), "leave"}));
}

// Widgets need a QApplication.
TREVIX_QT_TEST_MAIN(WFallTest, QApplication)
#include "WFallTest.moc"
