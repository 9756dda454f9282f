// TAdButt, TModeButt, TAdvanceBar and the pictures they are drawn from.
#include "QtTestMain.h"
#include "TestHelpers.h"
#include "controls/AdButt.h"
#include "controls/AdvanceBar.h"
#include "controls/ModeButt.h"
#include "controls/Pictures.h"
#include "controls/pictures/DrawPictures.h"

namespace {

// Background for renderOver: a pixel that still reads 1, 2, 3 afterwards was left unpainted by the
// control or covered with a fully transparent pixel.
const QRgb marker = qRgb(1, 2, 3);

// Counts exact matches, alpha included. The blended edges of antialiased text do not count, so the
// number is a lower bound of what the eye would call that colour.
int countColour(const QImage& image, QRgb colour) {
    int n = 0;
    // The comparison yields 0 or 1, so adding it to n counts the matches.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

}  // namespace

// The slots share no members; each builds its own controls, so they can run singly or in another
// order.
class ButtonsTest : public QObject {
    Q_OBJECT
  private slots:
    // pictures
    void everyPictureIsCompiledIn();
    void committedPicturesMatchTheirDrawing();
    // Qt Test runs a slot named after a test with _data added before that test, then calls the
    // test once per row. The two names must be changed together.
    void gradients_data();
    void gradients();
    void buttonCornersAreTransparent();
    // TAdButt
    void adButtSizes_data();
    void adButtSizes();
    void adButtRadioGroup();
    void adButtPlainClickKeepsDown_data();
    void adButtPlainClickKeepsDown();
    void adButtClickNeedsReleaseInside();
    void adButtPaintsPictureAndCaption();
    // TModeButt
    void modeButtDownSetsTheOthersUp();
    void modeButtClick();
    void modeButtPaintsItsModePicture();
    // TAdvanceBar
    void advanceBarPosition_data();
    void advanceBarPosition();
    void advanceBarIncDec();
    void advanceBarFrame();
};

// ---------------------------------------------------------------------------------------------
// Pictures

void ButtonsTest::everyPictureIsCompiledIn() {
    // The expected sizes are written out here and not read from the pictures, so a picture of the
    // wrong size cannot confirm itself.
    const QMap<QString, QSize> sizes{
        {"BUTTON39ON", {39, 22}},  {"BUTTON39OFF", {39, 22}},  {"BUTTON63ON", {63, 22}},
        {"BUTTON63OFF", {63, 22}}, {"BUTTON118ON", {118, 22}}, {"BUTTON118OFF", {118, 22}},
        {"GREYKEYOFF", {135, 22}}, {"SFUMATO", {100, 100}},    {"SFUMATOCHIARO", {100, 100}}};
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        QCOMPARE(ControlPicture(it.key()).size(), it.value());
    }
    // The name of a mode picture is the mode followed by ON or OFF, such as ECSSON; all fourteen
    // share one size.
    for (const char* mode : {"AM", "ECSS", "FM", "LSB", "USB", "CW", "DRM"}) {
        QCOMPARE(ControlPicture(QString(mode) + "ON").size(), QSize(51, 26));
        QCOMPARE(ControlPicture(QString(mode) + "OFF").size(), QSize(51, 26));
    }
    // An unknown name must give a null image, which callers can test for.
    QVERIFY(ControlPicture("NOSUCHPICTURE").isNull());
    // 9 pictures from the table and 7 modes in 2 states make 23. A picture that is added or
    // removed has to change this number as well.
    QCOMPARE(ControlPictureNames().size(), 23);
}

void ButtonsTest::committedPicturesMatchTheirDrawing() {
    // The PNGs are made by controls_make_pictures; a change of the drawing must come with the
    // new files. Text edges may differ by a few levels between font rasterisers.
    for (const QString& name : ControlPictureNames()) {
        const QImage committed = ControlPicture(name);
        const QImage drawn = DrawControlPicture(name).convertToFormat(QImage::Format_RGB32);
        // A failed QCOMPARE returns from the test, so the loops below do not read past the edge of
        // a smaller committed picture.
        QCOMPARE(committed.size(), drawn.size());
        int different = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = committed.pixel(x, y), b = drawn.pixel(x, y);
                // The distance of two pixels is their largest channel difference, not the sum:
                // (10, 10, 10) against (30, 30, 30) is 20 and still passes the limit of 24.
                const int d =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                different += d > 24;
            }
        }
        // Up to 2 percent of the pixels may be off, rounded down: a 39x22 picture has 858 pixels,
        // so 17 may differ and 18 fail.
        QVERIFY2(different <= drawn.width() * drawn.height() / 50,
                 qPrintable(name + ": " + QString::number(different) +
                            " pixels differ; run controls_make_pictures"));
    }
}

void ButtonsTest::gradients_data() {
    // QFETCH looks the columns up by these names and needs the same types, so a renamed column
    // must be renamed in the test too.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");
    QTest::newRow("SFUMATO") << "SFUMATO" << QColor(117, 128, 185) << QColor(4, 16, 84);
    QTest::newRow("SFUMATOCHIARO")
        << "SFUMATOCHIARO" << QColor(144, 155, 212) << QColor(31, 43, 111);
}

void ButtonsTest::gradients() {
    QFETCH(QString, name);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    const QImage image = ControlPicture(name);
    QCOMPARE(image.pixel(0, 0), top.rgb());
    // The last row has to hit the end colour exactly, which fixes the scale of f below.
    QCOMPARE(image.pixel(99, 99), bottom.rgb());
    for (int y = 0; y < 100; ++y) {
        // Constant along each row, on the straight line between the two ends.
        for (int x = 1; x < 100; ++x) QCOMPARE(image.pixel(x, y), image.pixel(0, y));
        const QRgb c = image.pixel(0, y);
        // Divided by 99 and not by 100, so that f is 0 in the first row and 1 in the last of the
        // 100 rows.
        const double f = y / 99.0;
        // Half a level allows rounding to the nearest value but not cutting off. Row 66 of SFUMATO
        // has f = 2/3, so red is 117 - 113 * 2/3 = 41.67: 42 passes, 41 does not.
        QVERIFY(std::abs(qRed(c) - (top.red() + (bottom.red() - top.red()) * f)) <= 0.5);
        QVERIFY(std::abs(qGreen(c) - (top.green() + (bottom.green() - top.green()) * f)) <= 0.5);
        QVERIFY(std::abs(qBlue(c) - (top.blue() + (bottom.blue() - top.blue()) * f)) <= 0.5);
    }
}

void ButtonsTest::buttonCornersAreTransparent() {
    for (const QString& name : ControlPictureNames()) {
        // The two gradients are plain squares without button corners.
        if (name.startsWith("SFUMATO")) continue;
        const QImage image = TransparentControlPicture(name);
        const int w = image.width(), h = image.height();
        for (QPoint corner :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        }
        // Only the corners: the face itself is opaque everywhere.
        int transparent = 0;
        // Counts the pixels with alpha 0; half-transparent ones would not be found here.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) transparent += qAlpha(image.pixel(x, y)) == 0;
        // Three pixels for each of the four corners, 12 in all. Only the outermost pixel of a
        // corner is checked by place, so a hole elsewhere in the face shows as a wrong total.
        QCOMPARE(transparent, 4 * 3);
    }
}

// ---------------------------------------------------------------------------------------------
// TAdButt

void ButtonsTest::adButtSizes_data() {
    // The enum travels as an int and is cast back in the test, which spares it a metatype of its
    // own.
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<int>("captionY");
    QTest::newRow("Small") << int(TAdButtSize::Small) << QSize(39, 22) << 0 << 6;
    QTest::newRow("Medium") << int(TAdButtSize::Medium) << QSize(63, 22) << 4 << 6;
    QTest::newRow("Big") << int(TAdButtSize::Big) << QSize(118, 22) << 7 << 6;
    // Grey is the one size whose caption starts at y 1 instead of 6.
    QTest::newRow("Grey") << int(TAdButtSize::Grey) << QSize(135, 22) << 7 << 1;
}

void ButtonsTest::adButtSizes() {
    QFETCH(int, size);
    QFETCH(QSize, pixels);
    QFETCH(int, offsetX);
    QFETCH(int, captionY);
    TAdButt b;
    // The defaults are checked before any setter runs. Other tests build on them: an untouched
    // button is down and is not a radio button.
    QCOMPARE(b.Size(), TAdButtSize::Small);
    QCOMPARE(b.Caption(), QString("AdB"));
    QVERIFY(b.Down());
    QVERIFY(!b.RadioButton());
    b.SetSize(TAdButtSize(size));
    QCOMPARE(b.size(), pixels);
    b.SetCaption("");
    // An empty caption has no width, so the origin is the middle of the button plus the offset:
    // for Medium 63 / 2 + 4 = 35, with the half pixel dropped.
    QCOMPARE(b.CaptionOrigin(), QPoint(pixels.width() / 2 + offsetX, captionY));
    b.SetCaption("OFF");
    // Measured with the button's own font, so the expected position holds whatever font the
    // machine supplies.
    const int textWidth = QFontMetrics(b.CaptionFont()).horizontalAdvance("OFF");
    QCOMPARE(b.CaptionOrigin().x(), (pixels.width() - textWidth) / 2 + offsetX);
}

void ButtonsTest::adButtRadioGroup() {
    // Parents are declared before their children. Locals are destroyed in reverse order, so each
    // child leaves its parent first and the parent does not try to delete an object on the stack.
    QWidget window, panel(&window), otherPanel(&window);
    window.resize(300, 100);
    panel.setGeometry(0, 0, 300, 50);
    otherPanel.setGeometry(0, 50, 300, 50);
    TAdButt a(&panel), b(&panel), plain(&panel), elsewhere(&otherPanel);
    a.move(0, 0);
    b.move(50, 0);
    plain.move(100, 0);
    a.SetRadio(true);
    b.SetRadio(true);
    int clicks = 0;
    // A QCOMPARE that fails in here returns from the lambda only; the click is then not counted
    // and the total below is wrong too.
    b.OnClick = [&](QObject* s) {
        QCOMPARE(s, &b);
        ++clicks;
    };
    QVERIFY(showAndExpose(window));
    for (int round = 0; round < 2; ++round) {  // the second click hits a button already down
        QTest::mouseClick(&b, Qt::LeftButton);
        QVERIFY(b.Down());
        QVERIFY(!a.Down());
        QVERIFY(!plain.Down());     // every other TAdButt of the parent goes up
        QVERIFY(elsewhere.Down());  // a button on another panel is not in the group
    }
    // The click on the button that was already down is reported like the first one.
    QCOMPARE(clicks, 2);
}

void ButtonsTest::adButtPlainClickKeepsDown_data() {
    QTest::addColumn<bool>("down");
    QTest::newRow("down") << true;
    QTest::newRow("up") << false;
}

// Without SetRadio a click is only reported: neither the button's own state nor its sibling's
// changes, whichever state the button starts in.
void ButtonsTest::adButtPlainClickKeepsDown() {
    QFETCH(bool, down);
    QWidget window;
    TAdButt b(&window), sibling(&window);
    sibling.move(50, 0);
    b.SetDown(down);
    int clicks = 0;
    b.OnClick = [&](QObject*) { ++clicks; };
    QVERIFY(showAndExpose(window));
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(b.Down(), down);
    QVERIFY(sibling.Down());
    QCOMPARE(clicks, 1);
}

void ButtonsTest::adButtClickNeedsReleaseInside() {
    QWidget window;
    TAdButt b(&window);
    int clicks = 0, downs = 0, ups = 0;
    b.OnClick = [&](QObject*) { ++clicks; };
    b.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    b.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    QVERIFY(showAndExpose(window));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    // x 80 lies outside the 39 pixels of a Small button. The release still reaches the button, so
    // OnMouseUp fires without a click.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(80, 5));  // dragged off the button
    QTest::mouseClick(&b, Qt::RightButton);                      // not the left button
    QCOMPARE(clicks, 0);
    // One press with the left button and one with the right: the mouse callbacks report any
    // button, OnClick does not.
    QCOMPARE(downs, 2);
    QCOMPARE(ups, 2);
    // A disabled button reports nothing at all, so the counts stay where they were.
    b.setEnabled(false);
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(clicks, 0);
    QCOMPARE(downs, 2);
}

void ButtonsTest::adButtPaintsPictureAndCaption() {
    TAdButt b;
    b.SetSize(TAdButtSize::Medium);
    b.SetCaption("MMMM");
    // The two states get colours that share no pixel value, so a caption drawn in the colour of
    // the wrong state is noticed.
    b.SetFontColorON(QColor(255, 255, 0));
    b.SetFontColorOFF(QColor(0, 255, 255));
    for (bool down : {true, false}) {
        b.SetDown(down);
        const QImage shown = renderOver(b, marker);
        const QImage face = TransparentControlPicture(down ? "BUTTON63ON" : "BUTTON63OFF");
        QCOMPARE(shown.pixel(0, 0), marker);              // transparent corner
        QCOMPARE(shown.pixel(6, 8), face.pixel(6, 8));    // the lamp, clear of the caption
        QCOMPARE(shown.pixel(40, 2), face.pixel(40, 2));  // above the caption
        // More than 5 pixels must have the pure colour. The blended edges of the glyphs do not
        // match, so the count is kept well below the size of the text.
        QVERIFY(countColour(shown, down ? qRgb(255, 255, 0) : qRgb(0, 255, 255)) > 5);
        QCOMPARE(countColour(shown, down ? qRgb(0, 255, 255) : qRgb(255, 255, 0)), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// TModeButt

void ButtonsTest::modeButtDownSetsTheOthersUp() {
    // As with the TAdButt group, the windows come first so that they outlive the buttons placed on
    // them.
    QWidget window, other(&window);
    other.move(0, 100);
    TModeButt am(&window), ecss(&window), usb(&window), usb2(&window), foreign(&other);
    am.SetMode(TButtMode::bAM);
    ecss.SetMode(TButtMode::bECSS);
    usb.SetMode(TButtMode::bUSB);
    usb2.SetMode(TButtMode::bUSB);
    // usb is left out, so that it is still up when it is set down below. foreign has another
    // parent and is not touched by the rest.
    for (TModeButt* b : {&am, &ecss, &usb2, &foreign}) b->SetDown(true);
    QCOMPARE(usb.size(), QSize(51, 26));
    QVERIFY(!usb.Down());
    QVERIFY(usb.RadioButton());
    usb.SetDown(true);
    QVERIFY(usb.Down());
    QVERIFY(!am.Down());
    QVERIFY(!ecss.Down());
    QVERIFY(!usb2.Down());  // of the same mode as well
    QVERIFY(foreign.Down());
    // Setting one up leaves the others as they are.
    am.SetDown(true);
    // Raising am must not bring usb back: a group may end with no button down.
    am.SetDown(false);
    QVERIFY(!usb.Down());
}

void ButtonsTest::modeButtClick() {
    QWidget window;
    TModeButt a(&window), b(&window);
    b.move(60, 0);
    a.SetDown(true);
    int clicks = 0;
    b.OnClick = [&](QObject*) { ++clicks; };
    QVERIFY(showAndExpose(window));
    // Without the radio flag a click is reported, but it sets neither b down nor a up.
    b.SetRadio(false);
    QTest::mouseClick(&b, Qt::LeftButton);
    QVERIFY(!b.Down());
    QVERIFY(a.Down());
    // The same click now moves the down state from a to b.
    b.SetRadio(true);
    QTest::mouseClick(&b, Qt::LeftButton);
    QVERIFY(b.Down());
    QVERIFY(!a.Down());
    QCOMPARE(clicks, 2);
}

void ButtonsTest::modeButtPaintsItsModePicture() {
    TModeButt b;
    // The modes are numbered 0 to 6, and PictureName must know each of them.
    for (int m = 0; m < 7; ++m) {
        b.SetMode(TButtMode(m));
        for (bool down : {true, false}) {
            b.SetDown(down);
            const QImage shown = renderOver(b, marker);
            const QImage face = TransparentControlPicture(
                QString(TModeButt::PictureName(TButtMode(m))) + (down ? "ON" : "OFF"));
            // Row 25 is the last of the 26 rows; the marker has to show through there.
            QCOMPARE(shown.pixel(0, 25), marker);  // the bottom-left colour is transparent
            // The outermost rim is skipped, and inside it only opaque pixels are compared: a
            // transparent one shows the marker and not the picture's colour.
            for (int y = 1; y < 25; ++y)
                for (int x = 1; x < 50; ++x)
                    if (qAlpha(face.pixel(x, y)) == 255)
                        QCOMPARE(shown.pixel(x, y), face.pixel(x, y));
        }
    }
    // The pictures of the modes differ from each other.
    QVERIFY(ControlPicture("AMON") != ControlPicture("FMON"));
    // If the pictures were alike, the comparison above would also pass with the wrong one painted.
    QVERIFY(ControlPicture("AMON") != ControlPicture("AMOFF"));
}

// ---------------------------------------------------------------------------------------------
// TAdvanceBar

void ButtonsTest::advanceBarPosition_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("position");
    QTest::addColumn<QRect>("bar");
    QTest::newRow("150 of 100 shows a full bar")
        << 0 << QSize(80, 15) << 100 << 150 << 100 << QRect(2, 2, 76, 11);
    // A frame of 2 pixels on each side leaves 76 x 11 of the 80 x 15, and 76 * 50 / 100 = 38.
    QTest::newRow("half") << 0 << QSize(80, 15) << 100 << 50 << 50 << QRect(2, 2, 38, 11);
    // An empty QRect has width and height 0, so the test then expects no bar pixel at all.
    QTest::newRow("zero shows nothing") << 0 << QSize(80, 15) << 100 << 0 << 0 << QRect();
    QTest::newRow("negative is 0") << 0 << QSize(80, 15) << 100 << -7 << 0 << QRect();
    // 25 of 100 on 76 pixels is 19. The inside ends at 80 - 2 = 78, so the bar starts at 78 - 19 =
    // 59 and grows towards smaller y.
    QTest::newRow("vertical grows upwards")
        << 1 << QSize(15, 80) << 100 << 25 << 25 << QRect(2, 59, 11, 19);
    QTest::newRow("vertical full")
        << 1 << QSize(15, 80) << 100 << 100 << 100 << QRect(2, 2, 11, 76);
    // The range is 0 to 0, so 20 is cut to 0, and the width must not be found by dividing by Max.
    QTest::newRow("Max 0 paints an empty bar") << 0 << QSize(80, 15) << 0 << 20 << 0 << QRect();
    // 76 * 1000000000 does not fit in 32 bits, so the product needs a wider type to give 38.
    QTest::newRow("large Max does not overflow")
        << 0 << QSize(80, 15) << 2000000000 << 1000000000 << 1000000000 << QRect(2, 2, 38, 11);
}

void ButtonsTest::advanceBarPosition() {
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(int, max);
    QFETCH(int, set);
    QFETCH(QRect, bar);
    TAdvanceBar b;
    b.resize(size);
    b.SetOrientation(orientation);
    b.SetBarColor(Qt::green);
    b.SetBackColor(Qt::black);
    // Max goes before the position, which is cut to the Max in force: under the default of 100 the
    // large value would be lost.
    b.SetMax(max);
    b.SetPosition(set);
    QTEST(b.Position(), "position");
    QCOMPARE(b.BarRect(), bar);
    const QImage shown = renderOver(b);
    int green = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool inBar = bar.contains(x, y);
            green += shown.pixel(x, y) == qRgb(0, 255, 0);
            if (inBar) QCOMPARE(shown.pixel(x, y), qRgb(0, 255, 0));
        }
    // Each pixel of the bar was found green above. With the total equal to the bar's area, there
    // can be no green outside it.
    QCOMPARE(green, bar.width() * bar.height());
}

void ButtonsTest::advanceBarIncDec() {
    TAdvanceBar b;
    QCOMPARE(b.size(), QSize(80, 15));
    QCOMPARE(b.Max(), 100);
    QCOMPARE(b.Position(), 20);
    // 20 - 50 would be -30; the position stops at 0.
    b.Dec(50);
    QCOMPARE(b.Position(), 0);
    b.Inc(30);
    QCOMPARE(b.Position(), 30);
    // 30 plus the largest int would overflow, so the sum must not be formed in an int before it is
    // limited.
    b.Inc(std::numeric_limits<int>::max());
    QCOMPARE(b.Position(), 100);
    // One above the minimum, because the minimum itself has no positive counterpart in an int.
    b.Dec(std::numeric_limits<int>::min() + 1);  // a negative step cannot pass Max either
    QCOMPARE(b.Position(), 100);
    // Lowering Max pulls a position above it down at once.
    b.SetMax(40);
    QCOMPARE(b.Position(), 40);
    // 2 is not a known orientation and must end as 0.
    b.SetOrientation(2);
    QCOMPARE(b.Orientation(), 0);
    b.SetOrientation(1);
    QCOMPARE(b.Orientation(), 1);
}

void ButtonsTest::advanceBarFrame() {
    TAdvanceBar b;
    b.SetBackColor(QColor(40, 40, 40));
    // With no bar, nothing but the frame and the background is painted.
    b.SetPosition(0);
    const QImage shown = renderOver(b);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // Black on the top and left, white on the right and bottom. The shared corners are fixed by
    // the ranges: the top right (79, 0) is white, the bottom left (0, 14) black, so the order in
    // which the lines are drawn matters.
    for (int x = 0; x < 79; ++x) QCOMPARE(shown.pixel(x, 0), black);
    for (int y = 0; y < 14; ++y) QCOMPARE(shown.pixel(79, y), white);
    for (int x = 1; x < 80; ++x) QCOMPARE(shown.pixel(x, 14), white);
    for (int y = 1; y < 15; ++y) QCOMPARE(shown.pixel(0, y), black);
    QCOMPARE(shown.pixel(40, 7), qRgb(40, 40, 40));
}

TREVIX_QT_TEST_MAIN(ButtonsTest, QApplication)
#include "ButtonsTest.moc"
